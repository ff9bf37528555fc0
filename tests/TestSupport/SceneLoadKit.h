#pragma once
// What scene-load tests share: a service provider that answers the screen
// resolution, a calculator and a material cache, and a data source that
// answers typed values and functors by exact name.
//
//     LoadServices services;
//     services.resolution.ScaleFactor = tm::TVec2<float>(1.5f, 2.0f);
//     auto values = tm::make_shared<SceneValues>();
//     values->ints["$w"] = 7;
//     tm::GuiConversionState state(&services, tm::weak_ptr<tm::DataSource>(values.get()));
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Resolution.h"
#include "Graphics/IMaterialCache.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirel {

class LoadServices final : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::Resolution*>()) return &resolution;
        if (type == tm::TypeOf<tm::CalculatorService*>()) return calculator.get();
        if (type == tm::TypeOf<tm::IMaterialCache*>()) return materials;
        return nullptr;
    }

    tm::Resolution resolution;
    tm::shared_ptr<tm::CalculatorService> calculator;  // null: none offered
    tm::IMaterialCache* materials = nullptr;
};

class SceneValues final : public tm::SceneDataProvider {
public:
    std::map<std::string, int32_t> ints;
    std::map<std::string, float> reals;
    std::map<std::string, tm::Color> colors;
    std::map<std::string, tm::TVec2<float>> vec2s;
    std::map<std::string, tm::TMatrix4<float>> matrices;
    std::map<std::string, std::string> strings;  // string ids and wide strings
    std::map<std::string, tm::variant> values;
    std::map<std::string, tm::shared_ptr<tm::Referenced>> objects;  // GetObject, whatever the type asked
    std::vector<std::string> functors;  // names asked of GetFunctor, in order
    std::vector<std::string> called;    // names whose functors were called, in order

    tm::TDesC8 GetClassName() const override { return "SceneValues"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    tm::TDesC8 GetType() override { return "SceneValues"; }
    void Serialize(tm::ISerializator&) override {}

    bool GetInt(const tm::TDesC8& name, int32_t& value) override { return Look(ints, name, value); }
    bool GetReal(const tm::TDesC8& name, float& value) override { return Look(reals, name, value); }
    bool GetColor(const tm::TDesC8& name, tm::Color& value) override { return Look(colors, name, value); }
    bool GetVec2(const tm::TDesC8& name, tm::TVec2<float>& value) override { return Look(vec2s, name, value); }
    bool GetMatrix(const tm::TDesC8& name, tm::TMatrix4<float>& value) override {
        return Look(matrices, name, value);
    }
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override { return Look(values, name, value); }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        std::string text;
        if (!Look(strings, name, text)) return false;
        value = tm::CStringA(tm::TDesC8(text.data(), int32_t(text.size())));
        return true;
    }
    bool GetString(const tm::TDesC8& name, tm::CString& value) override {
        std::string text;
        if (!Look(strings, name, text)) return false;
        value = tm::CString::FromUtf8(tm::TDesC8(text.data(), int32_t(text.size())));
        return true;
    }
    tm::shared_ptr<tm::Referenced> GetObject(const tm::TDesC8& name, tm::IServiceProvider*,
                                             const tm::TypeDesc*) override {
        const auto found = objects.find(Key(name));
        return found == objects.end() ? nullptr : found->second;
    }
    // Every name has a functor that only records its call; the names asked are recorded too.
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        functors.push_back(Key(name));
        return tm::MakeStaticFunctor([this, key = Key(name)] { called.push_back(key); });
    }
    using tm::DataSource::GetInt;
    using tm::DataSource::GetReal;
    using tm::DataSource::GetStringId;
    using tm::DataSource::GetString;
    using tm::DataSource::GetValue;

private:
    static std::string Key(const tm::TDesC8& name) { return std::string(name.Ptr(), size_t(name.Length())); }
    template <class Map, class V>
    static bool Look(const Map& map, const tm::TDesC8& name, V& value) {
        const auto found = map.find(Key(name));
        if (found == map.end()) return false;
        value = found->second;
        return true;
    }
};

}  // namespace mirel
