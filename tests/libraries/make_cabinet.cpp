// libgcab compresses; it writes one folder per cabinet, so a cabinet of several folders is spliced here from
// single-folder ones (their data blocks and checksums are position-independent and copied as they are).
#include "tests/libraries/make_cabinet.h"

#include <gio/gio.h>
#include <libgcab.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace zt::test {
namespace {

// One folder as libgcab writes it, in memory; empty on failure.
std::string SingleFolderCabinet(const CabinetFolder &layout) {
  GCabCabinet *cabinet = gcab_cabinet_new();
  GCabFolder *folder = gcab_folder_new(layout.compression);
  bool ok = true;
  for (const auto &[name, bytes] : layout.files) {
    GBytes *data = g_bytes_new(bytes.data(), bytes.size());
    GCabFile *file = gcab_file_new_with_bytes(name.c_str(), data);
    ok = ok && gcab_folder_add_file(folder, file, FALSE, nullptr, nullptr);
    g_object_unref(file);
    g_bytes_unref(data);
  }
  GError *error = nullptr;
  ok = ok && gcab_cabinet_add_folder(cabinet, folder, &error);
  GOutputStream *stream = g_memory_output_stream_new_resizable();
  ok = ok && gcab_cabinet_write_simple(cabinet, stream, nullptr, nullptr, nullptr, &error) &&
       g_output_stream_close(stream, nullptr, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "libgcab: %s\n", error->message);
    g_error_free(error);
  }
  std::string out;
  if (ok) {
    auto *memory = G_MEMORY_OUTPUT_STREAM(stream);
    out.assign(static_cast<const char *>(g_memory_output_stream_get_data(memory)),
               g_memory_output_stream_get_data_size(memory));
  }
  g_object_unref(stream);
  g_object_unref(folder);
  g_object_unref(cabinet);
  return out;
}

uint32_t Get(const std::string &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

void Put(std::string &b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool WriteCabinet(const std::string &path, const std::vector<CabinetFolder> &folders) {
  constexpr size_t kHeader = 36, kFolderEntry = 8, kFileFixed = 16;
  struct Part {
    std::string files, data;
    uint32_t fileCount = 0, blocks = 0, type = 0;
  };
  std::vector<Part> parts;
  for (const CabinetFolder &layout : folders) {
    std::string cab = SingleFolderCabinet(layout);
    if (cab.size() < kHeader + kFolderEntry || cab.compare(0, 4, "MSCF") != 0 || Get(cab, 30, 2) != 0 ||
        Get(cab, 26, 2) != 1)
      return false;
    Part part;
    uint32_t filesAt = Get(cab, 16, 4), dataAt = Get(cab, kHeader, 4);
    part.blocks = Get(cab, kHeader + 4, 2);
    part.type = Get(cab, kHeader + 6, 2);
    part.fileCount = Get(cab, 28, 2);
    part.files = cab.substr(filesAt, dataAt - filesAt);
    part.data = cab.substr(dataAt);
    parts.push_back(std::move(part));
  }
  size_t filesBytes = 0, dataBytes = 0, fileCount = 0;
  for (const Part &p : parts) filesBytes += p.files.size(), dataBytes += p.data.size(), fileCount += p.fileCount;
  std::string out(kHeader + kFolderEntry * parts.size(), '\0');
  out.replace(0, 4, "MSCF");
  size_t filesAt = out.size(), dataAt = filesAt + filesBytes;
  Put(out, 8, static_cast<uint32_t>(dataAt + dataBytes), 4);
  Put(out, 16, static_cast<uint32_t>(filesAt), 4);
  out[24] = 3, out[25] = 1;  // format version 1.3
  Put(out, 26, static_cast<uint32_t>(parts.size()), 2);
  Put(out, 28, static_cast<uint32_t>(fileCount), 2);
  size_t at = dataAt;
  for (size_t k = 0; k < parts.size(); ++k) {
    Put(out, kHeader + kFolderEntry * k, static_cast<uint32_t>(at), 4);
    Put(out, kHeader + kFolderEntry * k + 4, parts[k].blocks, 2);
    Put(out, kHeader + kFolderEntry * k + 6, parts[k].type, 2);
    at += parts[k].data.size();
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string files = parts[k].files;
    for (size_t p = 0; p < files.size();) {
      Put(files, p + 8, static_cast<uint32_t>(k), 2);  // iFolder
      p = files.find('\0', p + kFileFixed) + 1;
      if (p == 0) return false;
    }
    out += files;
  }
  for (const Part &p : parts) out += p.data;
  std::ofstream file(path, std::ios::binary);
  file << out;
  return static_cast<bool>(file);
}

}  // namespace zt::test
