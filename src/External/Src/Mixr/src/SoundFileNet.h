// The network file: the file back end of "http://" sound names. It connects, asks with
// an HTTP/1.1 GET for the stream and its in-band metadata, follows up to 16 redirects,
// turns "icy-" and "ice-" headers into tags, and delivers the body (chunked or not)
// with the metadata blocks taken out; their stream title and URL become the tags
// "ARTIST", "TITLE" and "StreamUrl". It reads forward only. Credentials go only to the
// host and port they came with; "https://" and "mms://" are refused (no TLS here).
#pragma once

#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundNetOs.h"

struct SoundTagNode;

// What the first header of a kind said the server speaks.
enum SoundNetProtocol : int32_t {
    SOUND_NET_PROTOCOL_UNKNOWN = -1,
    SOUND_NET_PROTOCOL_HTTP = 1,
    SOUND_NET_PROTOCOL_ICY = 2,
    SOUND_NET_PROTOCOL_ICE = 3,
};

// The format the name or the protocol suggests.
enum SoundNetFormatHint : int32_t {
    SOUND_NET_FORMAT_UNKNOWN = 0,
    SOUND_NET_FORMAT_OGG = 3,
    SOUND_NET_FORMAT_MPEG = 4,
};

class SoundFileNet : public SoundFile {
public:
    SoundFileNet();
    ~SoundFileNet() override;

    // The tags learnt since the last call (moved out, so that the reader's thread can
    // merge them while the file thread goes on adding).
    SoundResult GetTagList(void** tags) override;
    SoundResult ReallyOpen(const void* name, uint32_t* fileSize) override;
    SoundResult ReallyClose() override;
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
    SoundResult ReallySeek(uint32_t position) override;
    // Shuts the connection down, so that a read blocked on it returns at once.
    SoundResult ReallyCancel() override;

    HSoundSocket m_socket = SOUND_SOCKET_NONE;
    int32_t m_protocol = SOUND_NET_PROTOCOL_UNKNOWN;
    uint32_t m_bytesRead = 0;
    int32_t m_statusCode = 0;
    uint32_t m_metaInterval = 0;
    uint32_t m_bytesToMeta = 0;
    char* m_metaBuffer = nullptr;  // 4081 bytes while there is a metadata interval
    int32_t m_formatHint = SOUND_NET_FORMAT_UNKNOWN;
    SoundTagNode* m_tags = nullptr;
    bool m_chunked = false;
    uint32_t m_chunkLeft = 0;

private:
    SoundResult Request(const char* host, uint16_t port, const char* path, const char* auth);
    SoundResult ReadHeaders(uint32_t* fileSize);
    SoundResult AddTag(const char* name, const char* value, uint32_t length, int32_t type, bool unique);
    SoundResult ReceiveBody(void* buffer, uint32_t bytes, uint32_t* received);
    SoundResult ReadMetadata(bool parse);
    SoundResult ReadAudio(void* buffer, uint32_t bytes, uint32_t* bytesRead, bool parseMetadata);

    uint32_t m_knownLength = SOUND_FILE_LENGTH_UNKNOWN;
    bool m_chunkEnded = false;  // a chunk's data was read: its line break comes next
    bool m_lastChunk = false;
    SoundTagNode* m_handOut = nullptr;  // the list GetTagList last handed out
    struct SoundCrit* m_tagLock = nullptr;
};
