#include "tools/cbl/writer.h"


namespace {

struct Node {
  std::string name;  // stored name
  FoldedName folded;
  bool isFolder = false;
  uint64_t lastWriteTime = 0;
  const WriterEntry* entry = nullptr;  // a file's data
  std::vector<size_t> children;        // indices into the node list, in entry order
  uint32_t recordOffset = 0;           // in the file table
  uint32_t directoryOffset = 0;        // a folder's record in the directory table
  uint32_t parentOffset = kNoParentFolder;  // a folder's parent's record there
};

void Put16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}
void Put64(std::vector<uint8_t>* out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// The child of `folder` that a lookup of `folded` would find, or 0 (the root
// is never a child).
size_t FindChild(const std::vector<Node>& nodes, size_t folder, const FoldedName& folded,
                 bool isFolder) {
  for (size_t child : nodes[folder].children) {
    const Node& node = nodes[child];
    if (node.isFolder == isFolder && node.folded.bytes == folded.bytes) return child;
  }
  return 0;
}

}  // namespace

bool BuildArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options,
                  std::vector<uint8_t>* archiveBytes, std::string* error) {
  if (archiveBytes == nullptr) return false;
  if (options.version < 0 || options.version > kArchiveMaxVersion) {
    return Fail(error, "archive version " + std::to_string(options.version) + " cannot be written");
  }
  const auto version = static_cast<uint16_t>(options.version);
  const uint32_t codePage = version >= 4 ? options.codePage : 0;
  const LeadByteRule rule = LeadByteRuleFor(version, codePage);
  const bool mayPack = version >= 2 && !options.store;

  // The folder tree, folders created for every parent a path names.
  std::vector<Node> nodes(1);
  nodes[0].isFolder = true;
  for (const WriterEntry& entry : entries) {
    size_t folder = 0;
    size_t start = 0;
    for (;;) {
      const size_t slash = entry.path.find('/', start);
      const bool last = slash == std::string::npos;
      const std::string name = entry.path.substr(start, last ? std::string::npos : slash - start);
      if (name.empty() || name.find('\0') != std::string::npos) {
        return Fail(error, "'" + entry.path + "': empty name or NUL byte in the path");
      }
      FoldedName folded = FoldName(name.c_str(), rule);
      if (folded.bytesTaken != name.size()) {
        return Fail(error, "'" + entry.path + "': name '" + name + "' holds a separator");
      }
      if (folded.unitCount > kMaxNameUnits) {
        return Fail(error, "'" + entry.path + "': name too long");
      }
      const bool isFolder = !last || entry.isFolder;
      size_t node = FindChild(nodes, folder, folded, isFolder);
      if (node != 0 && !isFolder) return Fail(error, "'" + entry.path + "': duplicate entry");
      if (node == 0) {
        if (!isFolder && entry.data.size() >= kStoredUnpacked) {
          return Fail(error, "'" + entry.path + "': file too large");
        }
        node = nodes.size();
        Node created;
        created.name = name;
        created.folded = std::move(folded);
        created.isFolder = isFolder;
        created.lastWriteTime = entry.lastWriteTime;
        if (!isFolder) created.entry = &entry;
        nodes.push_back(std::move(created));
        nodes[folder].children.push_back(node);
      }
      if (last) {
        nodes[node].lastWriteTime = entry.lastWriteTime;
        break;
      }
      folder = node;
      start = slash + 1;
    }
  }

  // Folders breadth-first: each folder's records lie together in the file table.
  const size_t recordSize = version >= 2 ? kFileRecordSizeV2 : kFileRecordSizeV0;
  std::vector<size_t> recordOrder;  // nodes in file-table order
  std::vector<size_t> folderOrder{0};
  for (size_t i = 0; i < folderOrder.size(); ++i) {
    Node& folder = nodes[folderOrder[i]];
    folder.directoryOffset = static_cast<uint32_t>(i * kDirectoryRecordSize);
    for (size_t child : folder.children) {
      nodes[child].recordOffset = static_cast<uint32_t>(recordOrder.size() * recordSize);
      recordOrder.push_back(child);
      if (nodes[child].isFolder) {
        nodes[child].parentOffset = folder.directoryOffset;
        folderOrder.push_back(child);
      }
    }
  }

  std::vector<uint8_t> nameTable;
  std::vector<uint8_t> data;
  std::vector<uint8_t> fileTable;
  for (size_t index : recordOrder) {
    const Node& node = nodes[index];
    const uint32_t nameOffset = static_cast<uint32_t>(nameTable.size());
    Put16(&nameTable, static_cast<uint16_t>(node.folded.unitCount));
    Put16(&nameTable, node.folded.checkSum);
    nameTable.insert(nameTable.end(), node.folded.bytes.begin(), node.folded.bytes.end());
    nameTable.insert(nameTable.end(), node.name.begin(), node.name.end());
    nameTable.push_back(0);
    while (nameTable.size() % 4 != 0) nameTable.push_back(0);

    uint32_t dataAddress = 0;
    uint32_t dataSize = 0;
    uint32_t packedSize = kStoredUnpacked;
    if (node.isFolder) {
      dataAddress = node.directoryOffset;
    } else {
      const std::vector<uint8_t>& bytes = node.entry->data;
      dataAddress = static_cast<uint32_t>(data.size());
      dataSize = static_cast<uint32_t>(bytes.size());
      std::vector<uint8_t> packed;
      if (mayPack && !bytes.empty()) packed = PackStream(bytes.data(), bytes.size(), options.level);
      if (!packed.empty() && packed.size() < bytes.size()) {
        packedSize = static_cast<uint32_t>(packed.size());
        data.insert(data.end(), packed.begin(), packed.end());
      } else {
        data.insert(data.end(), bytes.begin(), bytes.end());
      }
      if (data.size() >= kStoredUnpacked) return Fail(error, "archive larger than 4 GiB");
    }
    Put32(&fileTable, nameOffset);
    Put32(&fileTable, node.isFolder ? kAttributeFolder : 0x20);  // 0x20: the archive bit
    Put64(&fileTable, node.lastWriteTime);                       // creation
    Put64(&fileTable, node.lastWriteTime);                       // last access
    Put64(&fileTable, node.lastWriteTime);
    Put32(&fileTable, dataAddress);
    Put32(&fileTable, dataSize);
    if (version >= 2) Put32(&fileTable, packedSize);
  }

  std::vector<uint8_t> directoryTable;
  for (size_t i = 0; i < folderOrder.size(); ++i) {
    const Node& folder = nodes[folderOrder[i]];
    Put32(&directoryTable, 0);
    Put32(&directoryTable, folder.parentOffset);
    Put32(&directoryTable, static_cast<uint32_t>(folder.children.size()));
    Put32(&directoryTable, folder.children.empty() ? 0 : nodes[folder.children[0]].recordOffset);
  }

  const size_t headerSize = version >= 4 ? kHeaderSizeV4 : kHeaderSizeV0;
  const uint64_t tableOffset = headerSize + data.size();
  const uint64_t tableSize = nameTable.size() + fileTable.size() + directoryTable.size();
  if (tableOffset + tableSize >= kStoredUnpacked) return Fail(error, "archive larger than 4 GiB");

  std::vector<uint8_t>& out = *archiveBytes;
  out.clear();
  out.reserve(tableOffset + tableSize);
  Put16(&out, kArchiveSignature);
  Put16(&out, version);
  Put32(&out, static_cast<uint32_t>(tableSize));
  Put32(&out, static_cast<uint32_t>(headerSize));  // dataOffset: the data follows the header
  Put32(&out, static_cast<uint32_t>(tableOffset));
  Put32(&out, static_cast<uint32_t>(nameTable.size()));
  Put32(&out, static_cast<uint32_t>(nameTable.size() + fileTable.size()));
  if (version >= 4) Put32(&out, codePage);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), nameTable.begin(), nameTable.end());
  out.insert(out.end(), fileTable.begin(), fileTable.end());
  out.insert(out.end(), directoryTable.begin(), directoryTable.end());
  Scramble(out.data(), out.size(), 0, options.useFallbackKey ? BuildFallbackKey() : BuildDefaultKey());
  return true;
}
