#pragma once
// Protected members: texts (passwords, tokens) stored encrypted for the
// current user and written as hexadecimal. The key is 32 random bytes in a
// file of mode 0600 in the user's settings folder, made on first use; it is
// never logged.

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
// `text`: the decrypted text, or the raw text (logging a warning that names
// the member) when the text does not decrypt.
CStringA ReadProtectedText(const TDesC8& memberName, const TDesC8& text);

// The folder that holds the key file; by default the application-data folder
// followed by "/Mirel". Tests point it at a scratch folder; the empty text
// restores the default. The key in memory is forgotten.
void SetDataProtectionFolder(const TDesC8& folder);
// The key file's full path (UTF-8), empty when there is no settings folder.
CStringA GetDataProtectionKeyPath();

}  // namespace mirel::tm
