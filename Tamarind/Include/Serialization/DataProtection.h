#pragma once
// Protected members: texts (passwords, tokens) stored encrypted for the
// current user and written as hexadecimal. The key is 32 random bytes in a
// file of mode 0600 in the user's settings folder, "DataProtection.key", made
// on first use; it is never logged. An unusable key file (empty, short, not a
// plain file, another user's) is set aside as "DataProtection.key.bad"
// (earlier copies moving on, FIO/SetAside.h) and a new key made; one that
// cannot be moved stays, and the key is "DataProtection.alt.key" beside it,
// which is set aside the same way when it cannot serve. Either is said on the
// terminal (a warning: a key serves). A folder that cannot be written has no
// key unless one is there.

#include "Core/String.h"

namespace mirel::tm {

// Encrypts the bytes for the current user and returns the blob as hexadecimal
// (EncodeHex). Throws tm::Exception when the key cannot be had or encryption
// fails, so that a save carrying the secret fails instead of dropping it.
CStringA ProtectString(const TDesC8& bytes);

// The bytes that ProtectString encrypted; the empty string for an empty,
// corrupt or foreign blob, or when there is no key.
CStringA UnprotectString(const TDesC8& hexText);

// The value a reader stores into a protected narrow-string member found with
// `text`: the decrypted text; for a text that is not a blob, the raw text (a
// seed's plain value); for a blob that does not decrypt with this key, the
// empty text. Both fallbacks log a warning that names the member.
CStringA ReadProtectedText(const TDesC8& memberName, const TDesC8& text);

// The folder that holds the key file; by default the application-data folder
// followed by "/Mirel". Tests point it at a scratch folder; the empty text
// restores the default. The key in memory is forgotten.
void SetDataProtectionFolder(const TDesC8& folder);
// The key file's full path (UTF-8): the one in use once a key was looked
// for, else the usual one; empty when there is no settings folder.
CStringA GetDataProtectionKeyPath();

}  // namespace mirel::tm
