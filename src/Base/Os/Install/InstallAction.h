// The reversible steps an install is made of. Each action can be done and undone; a
// failing action clears the path or key it holds so its undo does nothing. The list of
// an install owns its actions (InstallBuildActions appends, InstallDestroyActions
// frees). Shortcuts are ".desktop" entries here; registry actions work on the store of
// OsReg.h.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Os/OsReg.h"
#include "Base/Rtl/List.h"

class CInstallAction;

// The link of an action in its list (a plain record, so the list can find it).
struct InstallLink {
    TLink link;
    CInstallAction* action;
};
using InstallList = TList<InstallLink>;

class CInstallAction {
public:
    explicit CInstallAction(uint32_t flags) : m_flags(flags) { m_node.action = this; }
    virtual ~CInstallAction() = default;
    CInstallAction(const CInstallAction&) = delete;
    CInstallAction& operator=(const CInstallAction&) = delete;
    // True on success.
    virtual bool Do() = 0;
    virtual void Undo() = 0;

    uint32_t m_flags;
    InstallLink m_node;
};

// A folder and its missing parents; undo removes it and the parents it empties.
class CInstallDirectory : public CInstallAction {
public:
    CInstallDirectory(uint32_t flags, const char16_t* path);
    bool Do() override;
    void Undo() override;
    char16_t m_path[260];
    char16_t m_existing[260] = {};  // the deepest folder that existed before Do
};

// A folder that is made but never removed.
class CInstallFolder : public CInstallDirectory {
public:
    using CInstallDirectory::CInstallDirectory;
    void Undo() override {}
};

// A file holding a private copy of a data block.
class CInstallFile : public CInstallAction {
public:
    CInstallFile(uint32_t flags, const char16_t* path, const void* data, uint32_t bytes);
    bool Do() override;
    void Undo() override;
    std::string m_data;
    char16_t m_path[260];
};

// The program file (the image is not copied; it must outlive the action).
class CInstallProgramFile : public CInstallAction {
public:
    CInstallProgramFile(uint32_t flags, const void* image, uint32_t size, const char16_t* path);
    bool Do() override;
    void Undo() override;
    const void* m_image;
    uint32_t m_size;
    char16_t m_path[260];
};

// A launcher entry "<folder>\<name>.desktop" starting target with arguments.
class CInstallShortcut : public CInstallAction {
public:
    CInstallShortcut(uint32_t flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                     const char16_t* arguments);
    bool Do() override;
    void Undo() override;
    char16_t m_arguments[260];
    char16_t m_linkPath[260];
    char16_t m_target[260];
};

// A link entry "<folder>\<name>.desktop" opening an address.
class CInstallUrlShortcut : public CInstallShortcut {
public:
    using CInstallShortcut::CInstallShortcut;
    bool Do() override;
};

// A string value (or, with an empty value name, only the key) under a root.
class CInstallRegString : public CInstallAction {
public:
    CInstallRegString(uint32_t flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                      const char16_t* data);
    ~CInstallRegString() override;
    bool Do() override;
    void Undo() override;
    HOsRegKey m_root;
    HOsRegKey m_key = nullptr;
    char16_t m_keyPath[260];
    char16_t m_valueName[260];
    char16_t m_data[260];

protected:
    virtual bool WriteValue();
};

// A 32-bit value under a root.
class CInstallRegDword : public CInstallRegString {
public:
    CInstallRegDword(uint32_t flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                     uint32_t data);
    uint32_t m_dword;

protected:
    bool WriteValue() override;
};

// Files matching a pattern, deleted on undo.
class CInstallDeleteFiles : public CInstallAction {
public:
    CInstallDeleteFiles(uint32_t flags, const char16_t* pattern);
    bool Do() override { return true; }
    void Undo() override;
    char16_t m_pattern[260];
};

// Appends the actions of an install of image as exePath written to writePath (an
// uninstall passes exePath twice and no image).
void InstallBuildActions(InstallList* list, const char16_t* exePath, const char16_t* writePath, const void* image,
                         uint32_t size);
// Runs Do over the list with the scope rules; returns the failed required action (its
// own and the earlier ones' Undo already run) or null, and the scope in *scope.
CInstallAction* InstallRunActions(InstallList* list, uint32_t* scope);
// Undoes from last through first, skipping actions of the other scope.
void InstallUndoActions(InstallList* list, CInstallAction* last, uint32_t scope);
// Frees every action.
void InstallDestroyActions(InstallList* list);
// The registry folder of the program ("Software\Morvanta\<product>").
const char16_t* InstallGetRegistryFolder();
// The deepest folder of path (path itself included) that exists now, canonical; empty
// when none does.
void InstallFindExisting(const char16_t* path, char16_t* existing);
// Removes path and then its parents while they are empty and below existing (the
// folder InstallFindExisting gave before they were made).
void InstallRemoveCreated(const char16_t* path, const char16_t* existing);
// Writes and drops a nameless file in folder: 0, or the errno value of the failure.
uint32_t InstallWriteProbe(const char16_t* folder);
// Forgets InstallInitialize (tests, and a start-up that runs again).
void InstallShutdown();
