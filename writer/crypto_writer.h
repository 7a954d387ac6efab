// The writer's encryption hooks: AES for entry data, Blowfish for block
// headers, keyed exactly as the reader derives its keys.
#pragma once

#include <string>

#include "writer/archive_writer.h"

namespace zbx {

enum class EntryEncryption { kNone, kAes128, kAes256 };

bool parseEntryEncryption(const std::string& name, EntryEncryption& kind);

// Fills crypto.entryCipher (when kind is not kNone) and crypto.encryptHeader
// (when headerPassword is not null). Passwords longer than 271 bytes are
// refused, as the reader cannot take them.
bool setWriterEncryption(WriterCrypto& crypto, EntryEncryption kind,
                         const std::string& filePassword, const std::string* headerPassword,
                         std::string& error);

}  // namespace zbx
