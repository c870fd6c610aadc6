// An in-memory file system behind the host file calls, with a chosen current
// directory and a record of every open.
#pragma once

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/hostfile.h"

class FakeFileSystem final : public host::FileSystem {
 public:
  explicit FakeFileSystem(std::string currentDirectory) : currentDirectory_(std::move(currentDirectory)) {}

  // `path` is relative to the current directory or a full Windows path.
  void AddFile(const std::string& path, std::vector<uint8_t> bytes) { files_[Normalize(path)] = std::move(bytes); }
  void RemoveFile(const std::string& path) { files_.erase(Normalize(path)); }

  // Every path given to OpenFileForReading, as given.
  std::vector<std::string> openedPaths;

  int OpenCount(const std::string& path) const {
    int count = 0;
    for (const std::string& opened : openedPaths) count += Normalize(opened) == Normalize(path);
    return count;
  }
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  host::FileHandle OpenFileForReading(const char* path) override {
    openedPaths.push_back(path);
    const auto file = files_.find(Normalize(path));
    if (file == files_.end()) return host::kInvalidFile;
    const host::FileHandle handle = nextHandle_++;
    handles_[handle] = OpenFile{&file->second, 0};
    return handle;
  }
  bool ReadFile(host::FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    *bytesRead = 0;
    const auto open = handles_.find(file);
    if (open == handles_.end()) return false;
    const std::vector<uint8_t>& bytes = *open->second.bytes;
    const uint64_t position = open->second.position;
    if (position < bytes.size()) {
      *bytesRead = static_cast<uint32_t>(std::min<uint64_t>(count, bytes.size() - position));
      std::memcpy(buffer, bytes.data() + position, *bytesRead);
    }
    open->second.position += *bytesRead;
    return true;
  }
  bool SetFilePosition(host::FileHandle file, int64_t position) override {
    const auto open = handles_.find(file);
    if (open == handles_.end() || position < 0) return false;
    open->second.position = static_cast<uint64_t>(position);
    return true;
  }
  int64_t GetFileSize(host::FileHandle file) override {
    const auto open = handles_.find(file);
    return open == handles_.end() ? -1 : static_cast<int64_t>(open->second.bytes->size());
  }
  void CloseFile(host::FileHandle file) override { handles_.erase(file); }
  uint32_t GetCurrentDirectory(char* buffer, uint32_t bufferSize) override {
    const auto length = static_cast<uint32_t>(currentDirectory_.size());
    if (bufferSize <= length) return length + 1;
    std::memcpy(buffer, currentDirectory_.c_str(), length + 1);
    return length;
  }
  bool SetCurrentDirectory(const char* path) override {
    currentDirectory_ = path;
    return true;
  }
  bool ListDirectory(const char* path, std::vector<host::DirectoryItem>* items) override {
    const std::string folder = Normalize(path) + "\\";
    items->clear();
    std::map<std::string, host::DirectoryItem> found;
    for (const auto& [name, bytes] : files_) {
      if (name.compare(0, folder.size(), folder) != 0) continue;
      const std::string rest = name.substr(folder.size());
      const size_t separator = rest.find('\\');
      host::DirectoryItem item;
      item.name = rest.substr(0, separator);
      item.isFolder = separator != std::string::npos;
      item.size = item.isFolder ? 0 : bytes.size();
      found[item.name] = item;
    }
    if (found.empty()) return false;
    for (auto& [name, item] : found) items->push_back(item);
    return true;
  }

 private:
  struct OpenFile {
    const std::vector<uint8_t>* bytes;
    uint64_t position;
  };

  // Upper case, backslashes, absolute against the current directory; ASCII names only.
  std::string Normalize(const std::string& path) const {
    std::string full = path.size() >= 2 && path[1] == ':' ? path : currentDirectory_ + "\\" + path;
    std::string result = full.substr(0, 2);
    std::string component;
    for (size_t i = 2; i <= full.size(); ++i) {
      if (i == full.size() || full[i] == '\\' || full[i] == '/') {
        if (component == "..") {
          result.erase(std::max<size_t>(result.rfind('\\'), 2));
        } else if (!component.empty() && component != ".") {
          result += "\\" + component;
        }
        component.clear();
      } else {
        component += static_cast<char>(std::toupper(static_cast<unsigned char>(full[i])));
      }
    }
    return result;
  }

  std::string currentDirectory_;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<host::FileHandle, OpenFile> handles_;
  host::FileHandle nextHandle_ = 100;
};
