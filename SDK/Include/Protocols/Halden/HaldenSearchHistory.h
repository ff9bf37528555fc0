#pragma once
// orb::HaldenSearchHistory: the texts the user searched for in this run,
// newest first, at most 20, each once; every entry an orb::HaldenSearchQuery
// that a list row binds. The search menus add through "AddToHistory:<text>":
//
//     history->GetFunctor("AddToHistory:news")();
//     auto rows = history->GetItemsIterator("");  // "news" first
//
// Nothing is stored between runs. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <vector>

namespace mirel::orb {

class HaldenSearchQuery : public tm::SceneDataProvider {
public:
    explicit HaldenSearchQuery(const tm::TDesC8& text) : m_Text(text) {}
    ~HaldenSearchQuery() override;

    tm::TDesC8 GetClassName() const override { return "HaldenSearchQuery"; }
    const tm::TypeDesc* GetType() const override;
    // "History".
    tm::TDesC8 GetType() override { return "History"; }
    // "Text": the text decoded from UTF-8.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetString;

    const tm::CStringA& GetText() const noexcept { return m_Text; }

private:
    tm::CStringA m_Text;  // UTF-8
};
TM_TYPE_NAME("class orb::HaldenSearchQuery", HaldenSearchQuery)

class HaldenSearchHistory : public tm::SceneDataProvider {
public:
    static constexpr size_t kMaxQueries = 20;

    HaldenSearchHistory();
    ~HaldenSearchHistory() override;

    tm::TDesC8 GetClassName() const override { return "HaldenSearchHistory"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // Any name: the queries as they are now, newest first.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    // "AddToHistory" and "AddToHistory:<text>" (the text may hold ':'): adds
    // that text, bound when the functor is made.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    // Moves the text to the front (byte-exact match), dropping the oldest
    // beyond 20.
    void AddToHistory(const tm::CStringA& text);

    const std::vector<tm::shared_ptr<HaldenSearchQuery>>& GetQueries() const noexcept { return m_Queries; }

private:
    std::vector<tm::shared_ptr<HaldenSearchQuery>> m_Queries;  // newest first
};
TM_TYPE_NAME("class orb::HaldenSearchHistory", HaldenSearchHistory)

}  // namespace mirel::orb
