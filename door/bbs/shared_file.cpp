#include "door/bbs/shared_file.h"

namespace qb {

void SharedFiles::InitSharing() {
  sharingAvailable_ = false;
  lastFileError_ = 0;
  (void)DetectSharing();  // the answer is kept in SharingAvailable()
}

bool SharedFiles::DetectSharing() {
  sharingAvailable_ = dos_.SharingInstalled();
  return sharingAvailable_;
}

void SharedFiles::SharedOpen(SharedFile& f, std::string_view name, uint8_t mode,
                             uint16_t recordSize) {
  if (name.size() > 255) name = name.substr(0, 255);
  std::string work(name);  // the NUL-terminated work copy of the name
  DosResult r = dos_.Open(work, mode);
  if (!r.ok()) {
    lastFileError_ = r.error;
    f.state = SharedFile::State::Closed;
    return;
  }
  lastFileError_ = 0;
  f.handle = r.value;
  f.recordSize = recordSize;
  f.name = work;
  switch (mode & 0x0F) {
    case 0:
      f.state = SharedFile::State::Input;
      break;
    case 1:
      f.state = SharedFile::State::Output;
      break;
    default:
      f.state = SharedFile::State::InOut;
      break;
  }
}

void SharedFiles::SharedClose(SharedFile& f) {
  if (f.state == SharedFile::State::Closed) {
    lastFileError_ = kDosInvalidHandle;
    return;
  }
  lastFileError_ = dos_.Close(f.handle);
  f.state = SharedFile::State::Closed;
  f.handle = -1;
}

bool SharedFiles::LockRecords(SharedFile& f, uint32_t first, uint32_t count) {
  uint32_t offset = first * f.recordSize;
  uint32_t length = count * f.recordSize;
  lastFileError_ = dos_.Lock(f.handle, offset, length);
  return lastFileError_ == 0;
}

bool SharedFiles::UnlockRecords(SharedFile& f, uint32_t first, uint32_t count) {
  uint32_t offset = first * f.recordSize;
  uint32_t length = count * f.recordSize;
  lastFileError_ = dos_.Unlock(f.handle, offset, length);
  return lastFileError_ == 0;
}

uint32_t SharedFiles::SharedRead(SharedFile& f, void* buf, uint32_t count) {
  DosResult r = dos_.Read(f.handle, buf, count);
  lastFileError_ = r.error;
  return r.ok() ? static_cast<uint32_t>(r.value) : 0;
}

int32_t SharedFiles::SharedReadFully(SharedFile& f, void* buf, uint32_t count) {
  auto* at = static_cast<uint8_t*>(buf);
  uint32_t got = 0;
  while (got < count) {
    uint32_t n = SharedRead(f, at + got, count - got);
    if (lastFileError_ != 0) return -1;
    if (n == 0) break;
    got += n;
  }
  return static_cast<int32_t>(got);
}

uint32_t SharedFiles::SharedWrite(SharedFile& f, const void* buf, uint32_t count) {
  DosResult r = dos_.Write(f.handle, buf, count);
  lastFileError_ = r.error;
  return r.ok() ? static_cast<uint32_t>(r.value) : 0;
}

void SharedFiles::SharedSeek(SharedFile& f, uint32_t record) {
  uint32_t offset = record * f.recordSize;
  lastFileError_ = dos_.Seek(f.handle, static_cast<int32_t>(offset), SeekFrom::Start).error;
}

int32_t SharedFiles::SharedSize(SharedFile& f) {
  DosResult here = dos_.Seek(f.handle, 0, SeekFrom::Current);
  if (!here.ok()) {
    lastFileError_ = here.error;
    return -1;
  }
  DosResult end = dos_.Seek(f.handle, 0, SeekFrom::End);
  if (!end.ok()) {
    lastFileError_ = end.error;
    return -1;
  }
  DosResult back = dos_.Seek(f.handle, here.value, SeekFrom::Start);
  if (!back.ok()) {
    lastFileError_ = back.error;
    return -1;
  }
  lastFileError_ = 0;
  return end.value;
}

void SharedFiles::SharedTruncate(SharedFile& f) {
  lastFileError_ = dos_.Write(f.handle, nullptr, 0).error;
}

}  // namespace qb
