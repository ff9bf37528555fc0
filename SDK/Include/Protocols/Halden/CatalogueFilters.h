#pragma once
// Catalogue filters: the user's filter choices that the catalogue screens put
// into the provider paths of their requests.
// - orb::FilterDataProvider: drop-down filters, each a named list of chosen
//   values (id and display text); the dialog edits a pending copy, "Apply"
//   and "Cancel" copy one pair of maps onto the other.
// - orb::QuickFiltersDP: the set of switched-on quick-filter ids.
// - orb::CollectionFiltersDP: one of each for one collection, under the
//   prefixes "DropdownFilters" and "QuickFilters".
//
//     auto filters = service->GetItem("CollectionFilters:movies");
//     filters->FindFunctor("DropdownFilters:AddFilter:genre:7:Drama")();
//     filters->FindFunctor("DropdownFilters:Apply")();
//     filters->GetStringId("DropdownFilters:FilterResultProvider", path);  // path += ":(add_parameter:(filter[genre]:7))"
//
// Ids and filter names holding "(" or ")" are left out of the path texts
// (logged): they would add or change request parameters. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <map>
#include <set>
#include <vector>

namespace mirel::orb {

// The framework's byte order, looked up by view without a copy.
struct FilterNameLess {
    using is_transparent = void;
    bool operator()(const tm::TDesC8& a, const tm::TDesC8& b) const noexcept { return a < b; }
};

class FilterDataProvider : public tm::SceneDataProvider {
public:
    using IdMap = std::map<tm::CStringA, std::vector<tm::CStringA>, FilterNameLess>;
    using TextMap = std::map<tm::CStringA, std::vector<tm::CString>, FilterNameLess>;

    FilterDataProvider() = default;
    ~FilterDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "FilterDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // "Reset", "Apply", "Cancel", "AddFilter:<f>:<value>",
    // "AddCleanFilter:<f>:<value>", "AddFilters:<f>(:<value>)*",
    // "RemoveFilter:<f>:<value>|All"; a value is "<id>:<text>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "IsFiltered:<f>:<id>", from the pending maps.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    // "FilterResult:<f>" (ids joined by ","; "date:from", "date:to") and
    // "FilterResult:Provider:<f>" ("(id:text)" groups joined by ":").
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "FilterResult:<f>": the applied texts joined by ", " ("date": " - ").
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetReal;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    void Reset();
    void Apply();
    void Cancel();
    // `value` is "<id>:<text>", the id ending at the first ':' outside brackets.
    void AddFilter(const tm::TDesC8& filter, const tm::TDesC8& value);
    void AddCleanFilter(const tm::TDesC8& filter, const tm::TDesC8& value);
    // `values` is cut at each ':' outside brackets; each piece loses one enclosing pair of "(" ")".
    void AddFilters(const tm::TDesC8& filter, const tm::TDesC8& values);
    // "All" drops the pending filter and applies every filter.
    void RemoveFilter(const tm::TDesC8& filter, const tm::TDesC8& value);

    // The applied ids of `filter` joined by "," (the date rule for "date"); empty when not applied.
    tm::CStringA GetResultIds(const tm::TDesC8& filter) const;

    const IdMap& GetAppliedIds() const noexcept { return m_AppliedIds; }
    const TextMap& GetAppliedTexts() const noexcept { return m_AppliedTexts; }
    const IdMap& GetPendingIds() const noexcept { return m_PendingIds; }
    const TextMap& GetPendingTexts() const noexcept { return m_PendingTexts; }

private:
    IdMap m_AppliedIds;
    TextMap m_AppliedTexts;
    IdMap m_PendingIds;
    TextMap m_PendingTexts;
};
TM_TYPE_NAME("class orb::FilterDataProvider", FilterDataProvider)

class QuickFiltersDP : public tm::SceneDataProvider {
public:
    QuickFiltersDP() = default;
    ~QuickFiltersDP() override;

    tm::TDesC8 GetClassName() const override { return "QuickFiltersDP"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // "Reset", "ToggleEnabled:<id>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "IsEnabled:<id>", "Count".
    bool GetReal(const tm::TDesC8& name, float& value) override;
    // "Provider:<parameter>": appends ":(<parameter>:<ids joined by ','>)"; no answer when none is enabled.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetReal;
    using tm::DataSource::GetStringId;

    void Reset() { m_Enabled.clear(); }
    void ToggleEnabled(const tm::CStringA& id);

    const std::set<tm::CStringA, FilterNameLess>& GetEnabled() const noexcept { return m_Enabled; }

private:
    std::set<tm::CStringA, FilterNameLess> m_Enabled;
};
TM_TYPE_NAME("class orb::QuickFiltersDP", QuickFiltersDP)

class CollectionFiltersDP : public tm::SceneDataProvider {
public:
    // New, empty drop-down and quick filters.
    explicit CollectionFiltersDP(const tm::TDesC8& collection);
    ~CollectionFiltersDP() override;

    tm::TDesC8 GetClassName() const override { return "CollectionFiltersDP"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // "Clear", "QuickFilters:<rest>", "DropdownFilters:<rest>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "HasQuickFilters", "HasDropdownFilters".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "HasFiltersFor:<f>" and the parts' answers.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    // "DropdownFilters:FilterResultProvider" appends one
    // ":(add_parameter:(filter[<name>]:<ids>))" per applied filter; else the parts' answers.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetReal;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    void Clear();

    const tm::CStringA& GetCollection() const noexcept { return m_Collection; }
    const tm::shared_ptr<FilterDataProvider>& GetDropdownFilters() const noexcept { return m_DropdownFilters; }
    const tm::shared_ptr<QuickFiltersDP>& GetQuickFilters() const noexcept { return m_QuickFilters; }

private:
    // The part a "DropdownFilters:" or "QuickFilters:" name reaches, with the rest; null for other names.
    tm::SceneDataProvider* Route(const tm::TDesC8& name, tm::TDesC8& rest) const;

    tm::CStringA m_Collection;
    tm::shared_ptr<FilterDataProvider> m_DropdownFilters;
    tm::shared_ptr<QuickFiltersDP> m_QuickFilters;
};
TM_TYPE_NAME("class orb::CollectionFiltersDP", CollectionFiltersDP)

}  // namespace mirel::orb
