/*
 * Builds one HTTP request per call and passes it to the platform's web layer, with a small heap
 * context that carries the caller's callback. GcWebInit must come first: it prepares the user
 * agent and CA file path that GcWebRequest copies under s_lock. The web layer reports to
 * GcWebOnDone, which turns the result into a reply or a failure, calls back and frees the context.
 */
#include "Net/Cli/GcWeb.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Platform/Web/Web.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex s_lock;
bool s_session;
std::string s_userAgent;
std::string s_caFile;

struct RequestContext {
    GcWebCallback callback;
    void* userData;
};

// Takes over the context that GcWebRequest allocated and deletes it after the callback, so it must
// run exactly once per request. The reply lives in this stack frame and borrows its body from
// result.
void GcWebOnDone(const WebResult& result, void* param) {
    auto* context = static_cast<RequestContext*>(param);
    if (result.failure == WEB_FAILURE_CERTIFICATE) {
        if (result.nameMismatch)
            LogMsgAnsi(LOG_TYPE_ERROR, "Web request invalid certificate (invalid common name: '%s')", result.subject);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "Web request invalid certificate");
    }
    if (result.failure != WEB_FAILURE_NONE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Web request error: %s", result.reason);
        context->callback(GC_WEB_FAILED, nullptr, context->userData);
    } else {
        GcWebReply reply{result.status, result.bodyBytes, result.body};
        context->callback(GC_WEB_REPLY, &reply, context->userData);
    }
    delete context;
}

}  // namespace

void GcWebInit() {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_session)
        return;
    char shortName[64];
    OsStrToNarrow(shortName, sizeof shortName, ProductGetShortName());
    char agent[128];
    // A short name of Foo and build 123 give "Foo/123.0 (Linux)".
    snprintf(agent, sizeof agent, "%s/%u.0 (Linux)", shortName, ProductGetBuildId());
    s_userAgent = agent;
    char16_t caFile[1024];
    char caFileNarrow[4096] = "";
    if (SettingsGetString(SETTINGS_SECTION_WEB, u"PortalCaFile", 0, caFile, 1024))
        OsStrToNarrow(caFileNarrow, sizeof caFileNarrow, caFile);
    s_caFile = caFileNarrow;
    s_session = true;
}

void GcWebClose() {
    // The wait comes before the lock: a callback that starts another request takes s_lock, and
    // waiting with it held would block both.
    WebRequestsWait();
    std::lock_guard<std::mutex> lock(s_lock);
    s_session = false;
}

void GcWebRequest(const char* host, bool secure, uint32_t method, uint16_t port, const char* path,
                  uint32_t headerCount, const GcWebHeader* headers, CSecretBuf body, GcWebCallback callback,
                  void* userData) {
    const char* verb = nullptr;
    switch (method) {
    case GC_WEB_GET:
        verb = "GET";
        break;
    case GC_WEB_POST:
        verb = "POST";
        break;
    default:
        FATAL_SWITCH(method);
    }
    // Header values may hold a session: the text lives in wiped memory.
    size_t bytes = 0;
    // A one-letter name and value need 1 + 2 + 1 + 2 = 6 bytes, with ": " and the line end. The
    // copy loop must skip the same headers, as it writes without a bounds check and adds no
    // terminator.
    for (uint32_t i = 0; i < headerCount; ++i) {
        if (headers[i].value && *headers[i].value)
            bytes += strlen(headers[i].name) + 2 + strlen(headers[i].value) + 2;
    }
    CSecretBuf headerText(bytes);
    char* p = reinterpret_cast<char*>(headerText.Data());
    for (uint32_t i = 0; i < headerCount; ++i) {
        if (!headers[i].value || !*headers[i].value)
            continue;
        for (const char* part : {headers[i].name, ": ", headers[i].value, "\r\n"}) {
            size_t n = strlen(part);
            memcpy(p, part, n);
            p += n;
        }
    }
    std::string agent, caFile;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        ASSERTMSG(s_session, "connection");
        agent = s_userAgent;
        caFile = s_caFile;
    }
    WebRequestDesc desc{host, port, secure, verb, path, agent.c_str(), caFile.c_str()};
    WebRequestStart(desc, std::move(headerText), std::move(body), GcWebOnDone, new RequestContext{callback, userData});
}
