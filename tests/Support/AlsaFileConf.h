// Sound devices over ALSA without sound hardware: a configuration, in force for the
// owner's life through ALSA_CONFIG_PATH, whose PCM "ksplay" writes what is played to a
// raw file through ALSA's file plugin and whose PCM "ksrecord" captures from another.
// Their slave, the null PCM, takes and gives every period at once: nothing paces them.
//
// Header-only: it uses CTempFolder, which the area test binaries build.
#pragma once

#include "Support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class CAlsaFileConf {
public:
    CAlsaFileConf() {
        m_out = m_temp.SysSub("out.raw");
        m_in = m_temp.SysSub("in.raw");
        const std::string conf = m_temp.SysSub("asound.conf");
        std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                            << "pcm.ksplay { type file slave.pcm \"null\" file \"" << m_out << "\" format \"raw\" }\n"
                            << "pcm.ksrecord { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << m_in
                            << "\" format \"raw\" }\n";
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        m_hadConf = old != nullptr;
        m_oldConf = old ? old : "";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    ~CAlsaFileConf() {
        if (m_hadConf)
            setenv("ALSA_CONFIG_PATH", m_oldConf.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
    CAlsaFileConf(const CAlsaFileConf&) = delete;
    CAlsaFileConf& operator=(const CAlsaFileConf&) = delete;

    // What "ksplay" has written so far.
    std::vector<uint8_t> Played() const {
        std::ifstream in(m_out, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Sets what "ksrecord" captures from its next start.
    void Feed(const std::vector<uint8_t>& bytes) const {
        std::ofstream(m_in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_out, m_in;

private:
    CTempFolder m_temp;
    std::string m_oldConf;
    bool m_hadConf = false;
};
