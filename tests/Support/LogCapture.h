// Collects the log lines written while a test runs, so the test can check texts.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <string>
#include <vector>

class CLogCapture {
public:
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // The lines logged at severity since the last call, as UTF-8.
    std::vector<std::string> Take(uint32_t severity) {
        std::vector<std::string> lines;
        uint32_t got;
        while (const char16_t* text = LogQueueGet(m_queue, &got)) {
            if (got != severity)
                continue;
            char line[1024];
            StrToUtf8(line, text, sizeof(line));
            lines.push_back(line);
        }
        return lines;
    }

    // Every line logged since the last call, whatever its severity, as UTF-8.
    std::vector<std::string> TakeAll() {
        std::vector<std::string> lines;
        uint32_t got;
        while (const char16_t* text = LogQueueGet(m_queue, &got)) {
            char line[1024];
            StrToUtf8(line, text, sizeof(line));
            lines.push_back(line);
        }
        return lines;
    }

private:
    LogQueue* m_queue;
};
