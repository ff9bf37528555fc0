#pragma once
// A translation table active while it lives, as a language's "Loc" file would
// make it; the localizer that was active before comes back when it goes.
//
//     ScopedLocalizer russian("Today|Сегодня\nTomorrow|Завтра\n");
//     tm::Translate(tm::CString(u"Today"));   // "Сегодня"

#include "Core/Localizer.h"

namespace mirel {

class ScopedLocalizer {
public:
    explicit ScopedLocalizer(const char* table) : m_Previous(tm::GetActiveLocalizer()) {
        const tm::shared_ptr<tm::COrbLocalizer> localizer(new tm::COrbLocalizer());
        localizer->Load(table);
        tm::SetActiveLocalizer(localizer);
    }
    ~ScopedLocalizer() { tm::SetActiveLocalizer(m_Previous); }
    ScopedLocalizer(const ScopedLocalizer&) = delete;
    ScopedLocalizer& operator=(const ScopedLocalizer&) = delete;

private:
    tm::shared_ptr<tm::COrbLocalizer> m_Previous;
};

// The demo skin's Russian day words.
inline constexpr const char* kRussianDays = "Today|Сегодня\nTomorrow|Завтра\nYesterday|Вчера\n";

}  // namespace mirel
