#pragma once
// A provider for expression tests: answers values, ints and strings by name
// from tables the test fills, wide texts from a table of their own, and child
// providers by name, so that paths walk through real data-source chains.
//
//     auto root = tm::make_shared<ValueProvider>();
//     root->values["Volume"] = 7;
//     root->texts["Title"] = tm::CString(u"News");
//     root->children["Menu"] = menu;

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"

#include <map>
#include <string>
#include <type_traits>

namespace mirel::tm {

// The provider classes' type names, for variants holding provider pointers.
// Templates, so that names the provider header itself declares take precedence.
template <class T>
    requires std::is_same_v<T, SceneDataProvider>
const char* TmTypeName(TypeTag<T>*) {
    return "class tm::SceneDataProvider";
}
template <class T>
    requires std::is_same_v<T, SceneDataIterator>
const char* TmTypeName(TypeTag<T>*) {
    return "class tm::SceneDataIterator";
}

}  // namespace mirel::tm

namespace mirel {

class ValueProvider : public tm::SceneDataProvider {
public:
    std::map<std::string, tm::variant> values;
    std::map<std::string, tm::CString> texts;
    std::map<std::string, tm::shared_ptr<tm::SceneDataProvider>> children;

    tm::TDesC8 GetClassName() const override { return "ValueProvider"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    tm::TDesC8 GetType() override { return "ValueProvider"; }
    void Serialize(tm::ISerializator&) override {}

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        const auto found = children.find(Key(name));
        return found == children.end() ? nullptr : found->second;
    }
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override {
        const auto found = values.find(Key(name));
        if (found == values.end()) return false;
        value = found->second;
        return true;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        const auto found = values.find(Key(name));
        if (found == values.end() || found->second.GetType() != tm::TypeOf<int>()) return false;
        value = tm::variant_cast<int>(found->second);
        return true;
    }
    bool GetString(const tm::TDesC8& name, tm::CString& value) override {
        const auto found = texts.find(Key(name));
        if (found == texts.end()) return false;
        value = found->second;
        return true;
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        const auto found = values.find(Key(name));
        if (found == values.end() || found->second.GetType() != tm::TypeOf<tm::CStringA>()) return false;
        value = tm::variant_cast<tm::CStringA>(found->second);
        return true;
    }

private:
    static std::string Key(const tm::TDesC8& name) { return std::string(name.Ptr(), size_t(name.Length())); }
};

}  // namespace mirel
