/*
 * Keeps the latest search texts in memory, newest first and at most kMaxQueries of them, and
 * offers them to scenes as a list. A scene adds a text by calling the "AddToHistory" functor and
 * reads the list through an iterator, where each query gives its words as "Text".
 */
#include "Protocols/Halden/HaldenSearchHistory.h"

#include "Core/TextView.h"
#include "DataProvider/ElementsArray.h"

#include <algorithm>

namespace mirel::orb {

HaldenSearchQuery::~HaldenSearchQuery() = default;

const tm::TypeDesc* HaldenSearchQuery::GetType() const { return tm::TypeOf<HaldenSearchQuery>(); }

bool HaldenSearchQuery::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name != "Text") return false;
    value = tm::CString::FromUtf8(m_Text);
    return true;
}

HaldenSearchHistory::HaldenSearchHistory() { m_Queries.reserve(kMaxQueries); }

HaldenSearchHistory::~HaldenSearchHistory() = default;

const tm::TypeDesc* HaldenSearchHistory::GetType() const { return tm::TypeOf<HaldenSearchHistory>(); }

tm::shared_ptr<tm::SceneDataIterator> HaldenSearchHistory::GetItemsIterator(const tm::TDesC8&) {
    // A copy of the list, so that later additions do not move an open iterator.
    const tm::shared_ptr<tm::data_provider::ElementsArray> snapshot = tm::data_provider::ElementsArray::Create();
    snapshot->m_Elements.assign(m_Queries.begin(), m_Queries.end());
    return snapshot->GetItemsIterator(tm::TDesC8());
}

tm::Functor HaldenSearchHistory::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != "AddToHistory") return nullptr;
    // The text is bound when the functor is made: "AddToHistory:news" yields a call that adds
    // "news". The weak binding keeps the functor from owning the history.
    return tm::MakeWeakMemberFunctor(this, &HaldenSearchHistory::AddToHistory, tm::CStringA(parts.tail));
}

void HaldenSearchHistory::AddToHistory(const tm::CStringA& text) {
    // Removing an equal text first moves a repeated search to the front: adding c to a, b, c gives
    // c, a, b. It also frees a place before the limit is checked, so a repeat pushes nothing out
    // of a full list.
    std::erase_if(m_Queries, [&](const tm::shared_ptr<HaldenSearchQuery>& query) { return query->GetText() == text; });
    while (m_Queries.size() >= kMaxQueries) m_Queries.pop_back();
    m_Queries.insert(m_Queries.begin(), tm::make_shared<HaldenSearchQuery>(text.Des()));
}

}  // namespace mirel::orb
