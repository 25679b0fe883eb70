#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"

namespace {

bool LessByIdStream(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.lowFileId != b.lowFileId)
        return a.lowFileId < b.lowFileId;
    return a.stream < b.stream;
}

// Per source record: copy it, and re-link its stored file once it is written; keep
// marks a stream the destination already holds under the file's lowest id.
struct CopyMark {
    bool copy;
    bool last;
    bool keep;
};

// Copies the stored bytes of one stream into dst under another id, compressed form and
// trailer unchanged. Called with the lock held.
void CopyStored(ExeArchiveHandle* src, uint32_t srcFileId, ExeArchiveHandle* dst, uint32_t dstFileId,
                uint8_t stream) {
    ASSERT_CRITSECT_HELD(IExeFile::Lock());
    if (!IExeFile::StreamOpen(src, srcFileId, stream))
        return;
    bool srcOpened = true;
    IExeFile::ExeFileStream* file = IExeFile::StreamFind(src, srcFileId, stream);
    IExeFile::ExeFileBuffer* buffer = IExeFile::StreamLockBuffer(file);
    if (!buffer->m_corrupt && buffer->m_totalBytes) {
        IExeFile::ExeFileBuffer* copy = IExeFile::ExeFileBufferCreate(buffer->m_totalBytes, 0);
        memcpy(copy->Data(), buffer->Data(), buffer->m_totalBytes);
        IExeFile::BufferSetSize(copy, buffer->m_totalBytes, std::min(buffer->m_extraBytes, buffer->m_totalBytes));
        bool dstOpened = false;
        IExeFile::StreamStore(dst, dstFileId, stream, copy, &dstOpened);
        IExeFile::StreamClose(dst, dstFileId, stream, &dstOpened);
    }
    IExeFile::BufferUnlock(buffer);
    IExeFile::StreamClose(src, srcFileId, stream, &srcOpened);
}

// Copies one record's stored bytes into dst under the temporary id of its file.
void CopyRecord(ExeArchiveHandle* src, ExeArchiveHandle* dst, const ArchiveEnumRecord& record) {
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileThrottle();
    CopyStored(src, record.highFileId, dst, record.highFileId | FILE_ID_COPY_TEMP, record.stream);
}

// Gives a copied file its real ids in dst, replacing what they named before. The streams
// of the old file that were not copied (dst had them already) move over to the new one
// first: re-linking drops the old stored file with every stream it has.
void CopyRelink(ExeArchiveHandle* dst, uint32_t lowFileId, uint32_t highFileId, const uint8_t* keep,
                uint32_t keepCount) {
    ASSERTMSG(lowFileId, "fileId");
    ASSERTMSG(highFileId, "linkFileId");
    COsCritSectLock lock(IExeFile::Lock());
    ExeArchiveData* mgr = dst->m_archiveMgr;
    const uint32_t temp = highFileId | FILE_ID_COPY_TEMP;
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // Nothing was stored under the temporary id (the source streams were empty or
    // corrupt): the destination's file stays as it is.
    if (!ExeArchiveGetAliasRange(mgr, temp, &lowest, &highest))
        return;
    for (uint32_t i = 0; i < keepCount; ++i) {
        uint32_t entry = 0;
        if (!ExeArchiveFindFile(mgr, temp, keep[i], &entry))
            CopyStored(dst, lowFileId, dst, temp, keep[i]);
    }
    dst->m_changed = true;
    while (ExeArchiveGetAliasRange(mgr, lowFileId, &lowest, &highest)) {
        ExeArchiveDeleteFile(mgr, lowest);
        // The temporary id of this very file holds the copy (a file with one id).
        if ((lowest | FILE_ID_COPY_TEMP) != temp)
            ExeArchiveDeleteFile(mgr, lowest | FILE_ID_COPY_TEMP);
    }
    ExeArchiveLinkFile(mgr, highFileId, temp);
    ExeArchiveLinkFile(mgr, lowFileId, temp);
    ExeArchiveDeleteFile(mgr, temp);
}

}  // namespace

void ExeFileArchiveCopy(ExeArchiveHandle* src, ExeArchiveHandle* dst, TArray<ArchiveEnumRecord>* srcFiles,
                        ExeFileCopyProgressProc progress, void* param, bool* canceled) {
    ASSERTMSG(src, "src");
    ASSERTMSG(dst, "dst");
    ASSERTMSG(srcFiles, "files");
    ASSERTMSG(srcFiles->Count(), "srcFiles->Count()");
    ASSERTMSG(progress, "progress");
    ASSERTMSG(canceled, "canceled");

    TArray<ArchiveEnumRecord> dstFiles;
    ExeFileArchiveListFiles(dst, &dstFiles);
    ArchiveEnumRecord* records = srcFiles->Ptr();
    const uint32_t count = srcFiles->Count();
    std::stable_sort(records, records + count, LessByIdStream);
    std::stable_sort(dstFiles.begin(), dstFiles.end(), LessByIdStream);

    // Which records to copy, and which of each file's copied records comes last in the
    // source, so that the file is re-linked once all its streams are in.
    TArray<CopyMark> marks;
    marks.Grow(count, count);
    uint64_t total = 0;
    const ArchiveEnumRecord* d = dstFiles.begin();
    uint32_t candidate = UINT32_MAX;
    bool runDropped = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveEnumRecord& rec = records[i];
        if (i == 0 || rec.highFileId != records[i - 1].highFileId) {
            if (candidate != UINT32_MAX)
                marks.Ptr()[candidate].last = true;
            candidate = UINT32_MAX;
            runDropped = false;
        }
        while (d != dstFiles.end() && LessByIdStream(*d, rec))
            ++d;
        bool matched = d != dstFiles.end() && !LessByIdStream(rec, *d);
        marks.Ptr()[i] = {!matched, false, matched};
        if (matched) {
            // The destination holds a newer version of this file: it is not re-linked.
            if (d->highFileId > rec.highFileId) {
                candidate = UINT32_MAX;
                runDropped = true;
            }
            continue;
        }
        total += rec.size;
        if (!runDropped && (candidate == UINT32_MAX || rec.offset > records[candidate].offset))
            candidate = i;
    }
    if (candidate != UINT32_MAX)
        marks.Ptr()[candidate].last = true;

    // Read the source front to back.
    TArray<uint32_t> order;
    order.Grow(count, count);
    for (uint32_t i = 0; i < count; ++i)
        order.Ptr()[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [records](uint32_t a, uint32_t b) { return records[a].offset < records[b].offset; });

    ExeFileArchiveSetAutoFlush(dst, false);
    {
        COsCritSectLock lock(IExeFile::Lock());
        IExeFile::State().throttle = FILE_THROTTLE_COPY;
    }
    *canceled = false;
    uint64_t done = 0;
    uint64_t offset = 0;
    for (uint32_t index : order) {
        const ArchiveEnumRecord& rec = records[index];
        ASSERTMSG(offset <= rec.offset, "offset <= cur->offset");
        offset = rec.offset;
        if (!marks.Ptr()[index].copy)
            continue;
        CopyRecord(src, dst, rec);
        done += rec.size;
        if (!progress(param, done, total)) {
            *canceled = true;
            break;
        }
        if (marks.Ptr()[index].last) {
            // The run of records of this file lies together in id order.
            uint32_t first = index;
            while (first && records[first - 1].highFileId == rec.highFileId)
                --first;
            uint8_t keep[256];
            uint32_t keepCount = 0;
            for (uint32_t i = first; i < count && records[i].highFileId == rec.highFileId; ++i) {
                if (marks.Ptr()[i].keep && keepCount < 256)
                    keep[keepCount++] = records[i].stream;
            }
            CopyRelink(dst, rec.lowFileId, rec.highFileId, keep, keepCount);
        }
    }
    {
        COsCritSectLock lock(IExeFile::Lock());
        IExeFile::State().throttle = 0;
    }
    ExeFileArchiveSetAutoFlush(dst, true);
}
