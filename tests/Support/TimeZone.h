// Runs a test in a given time zone (a TZ value such as "EST5"), putting the process's
// own back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class CTestTimeZone {
public:
    explicit CTestTimeZone(const char* zone) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CTestTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CTestTimeZone(const CTestTimeZone&) = delete;
    CTestTimeZone& operator=(const CTestTimeZone&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};
