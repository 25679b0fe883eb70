// The composite module: the only door to composite character models. Views, screens and
// the download layer reach composites through reference-counted handles (key 'comp';
// "HComposite" for monsters, "HCompositePlayer" for players). The module keeps the
// controlled player's composite for calls that name none, updates every composite with
// pending work once per frame, and loads the composite data file when the game starts.
// Policies: interactive thread only. Null composites (where null does not mean the
// controlled player), wrong handles and slots out of range are fatal; ids that come from
// item data or the server are checked.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;
using HComposite = HandleRec*;
using HCompositePlayer = HandleRec*;
struct CpsSummary;
struct CpsTabard;

// Loads the composite data file; once at game start.
void CpsInitialize();
// Runs the pending work of every composite on the dirty list; once per frame.
void CpsUpdate();
// Empties the texture caches and releases the controlled player's composite.
void CpsReleaseAll();

// model and scale (each may be null) receive a new model handle and the body scale.
HCompositePlayer CpsCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f& position,
                                 HModel* model, float* scale);
HComposite CpsCreateMonster(uint32_t modelFile, uint32_t geometryFile, const Coord3f& position, HModel* model,
                            float* scale);
HComposite CpsCreateMonsterForAgent(uint32_t agentId, uint32_t classId, const Coord3f& position, HModel* model,
                                    float* scale);
// A new handle to the composite's model.
HModel CpsGetModel(HComposite composite);
void CpsSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t colour);
uint32_t CpsGetSlotItem(HComposite composite, uint32_t slot);
// A new handle to the model linked for the slot (second: link 1 of a two-link item), or null.
HModel CpsGetSlotModel(HComposite composite, uint32_t equipSlot, bool second);
uint32_t CpsGetSlotClassFlags(HComposite composite, uint32_t equipSlot);
// Refreshes every slot of every composite that holds the item.
void CpsItemChanged(uint32_t itemId);
// Null composites mean the controlled player's (nothing without one).
void CpsSetItem(HCompositePlayer composite, uint32_t compositeId, uint32_t colour, uint32_t colourIndex);
void CpsClearItems(HCompositePlayer composite);
// false: the change needs a new composite.
bool CpsSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
void CpsSetComponentVisibility(HCompositePlayer composite, uint32_t showBase, uint32_t hideBase, uint32_t showItem,
                               uint32_t hideItem);
void CpsSetTabard(HCompositePlayer composite, const CpsTabard* tabard, uint32_t teamColorId);
void CpsSetTeamColor(HCompositePlayer composite, uint32_t teamColorId);
void CpsClearEmblem(HCompositePlayer composite);
// The equipment summary; without a composite (or controlled player) all zero and false.
bool CpsGetSummary(HCompositePlayer composite, CpsSummary* summary);
void CpsRefreshMonsterGeometry(HComposite composite, uint32_t agentId);
// The controlled player's composite (null: none); it holds a reference of its own.
void CpsSetControlledPlayer(HCompositePlayer composite);
// A stand-alone model of a composite item as the controlled player would wear it.
HModel CpsCreateItemModel(uint32_t itemId, const Coord3f& position);
// The geometry file of a composite item as the controlled player wears it; 0 when none.
uint32_t CpsGetItemGeometry(uint32_t compositeId);
const uint16_t* CpsGetTypeList(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
// The record's type; 20 for id 0 or one past the records.
uint32_t CpsGetCompositeType(uint32_t compositeId);
bool CpsIsItem(uint32_t compositeId);
bool CpsIsOfType(uint32_t compositeId, uint32_t profession, uint32_t type);
// The files a download needs for the composites (texture files by their own id).
void CpsGetManifestFiles(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files);
// The files of the character composites' base parts (skeletons, faces, hair, bodies), as
// CpsGetManifestFiles lists them: what every character of a map is built from.
void CpsGetManifestBaseFiles(TArray<uint32_t>* files);
// The files of every composite (texture files by the id of their half-resolution file).
void CpsGetAllManifestFiles(TArray<uint32_t>* files);
// An empty tabard texture, and a tabard drawn into one.
HGrTexture CpsCreateTabardTexture(uint32_t resolution);
void CpsDrawTabard(HGrTexture texture, uint32_t resolution, const CpsTabard* tabard, uint32_t teamColorId);
// Interface pictures of model files, composite items and items.
HGrTexture CpsLoadUiTexture(uint32_t fileId);
HGrTexture CpsLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags);
HGrTexture CpsLoadUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t colour, uint32_t colourIndex);
HGrTexture CpsLoadItemUiTexture(uint32_t itemId);
