/*
 * Opens an existing ring log, checks its size, maps it for reading and builds a logger on the
 * mapping. The first step that fails returns its error and the later ones do not run.
 */
#include "ringlogger/read_only.h"

#include "base/format.h"

namespace orvel::ringlogger {

Result<std::unique_ptr<Ringlogger>> OpenRingloggerReadOnly(std::string_view file_name,
                                                           const RingloggerEnv& env) {
  platform::FileMappingApi* files = env.files;
  Result<platform::NativeHandle> opened =
      files->CreateFile(file_name, platform::FileOpenMode::kReadOnlyExisting);
  if (!opened.ok()) return opened.error();
  platform::UniqueHandle file(files, *opened);

  // Checked before mapping: a shorter file would be read past its end.
  Result<uint64_t> size = files->GetFileSize(file.get());
  if (!size.ok()) return size.error();
  if (*size != kLogMemSize) {
    return Errorf("not a ring log: the file is %d bytes long, not %d", *size, kLogMemSize);
  }

  Result<platform::FileMappingApi::NewMapping> mapping =
      files->CreateFileMapping(file.get(), platform::MappingProtection::kReadOnly);
  if (!mapping.ok()) return mapping.error();
  // The mapping keeps the file open by itself, so the file handle need not outlive this function,
  // while the mapping's handle passes to the logger.
  return newRingloggerFromMappingHandle(platform::UniqueHandle(files, mapping->handle), "",
                                        platform::kFileMapRead, env);
}

}  // namespace orvel::ringlogger
