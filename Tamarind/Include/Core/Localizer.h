#pragma once
// Interface texts translated through a table loaded from one translation
// file per language ("Loc_<code>.txt": UTF-8 lines of key '|' value).

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstddef>
#include <memory>

namespace mirel::tm {

// Hash of a key: FNV-1 over the UTF-16 units, then one step of the minimal
// standard generator.
struct CStringHash {
    size_t operator()(const CString& key) const noexcept;
};

class COrbLocalizer : public Referenced {
public:
    COrbLocalizer();
    ~COrbLocalizer() override;
    COrbLocalizer(const COrbLocalizer&) = delete;
    COrbLocalizer& operator=(const COrbLocalizer&) = delete;

    // Replaces the table with the entries of a translation file's bytes. An
    // empty file leaves the table empty with a warning. Always true.
    bool Load(const TDesC8& bytes);

    // The translation of `key`, or null when the table has none.
    const CString* Find(const CString& key) const;
    size_t GetEntryCount() const;

private:
    struct Table;
    std::unique_ptr<Table> m_Table;
};

// The localizer tm::Translate uses (main thread); null makes every key its own translation.
void SetActiveLocalizer(const shared_ptr<COrbLocalizer>& localizer);
shared_ptr<COrbLocalizer> GetActiveLocalizer();

// The active localizer's translation of `key`, or the key itself.
CString Translate(const CString& key);
// True when a localizer is active and holds a translation for `key`.
bool HasTranslation(const TDesCW& key);

}  // namespace mirel::tm
