#pragma once
// The running application as the SDK's clients see it: a counted service
// provider (held weakly by them, see Weak) that answers services registered by type and,
// under TypeOf<tm::DataSource*>(), its data source. The data source answers
// every functor name with a functor that records the name when called (names
// listed in `missing` get none), and the ints, texts and items put in its maps.
//
//     auto app = tm::make_shared<FakeApplication>();
//     app->source->ints["$css:UpdateChPreviewPeriod"] = 3000;
//     app->Offer<tm::CalculatorService>(calculator.get());
//     ...
//     EXPECT_EQ(app->source->calls, std::vector<std::string>{"$css:RunSoftwareUpdateMenu"});
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirel {

class FakeApplication final : public tm::IPermanentServiceProvider {
public:
    class Source final : public tm::SceneDataProvider {
    public:
        // Every functor name asked for, and every name whose functor ran, in order.
        std::vector<std::string> requested;
        std::vector<std::string> calls;
        // Names answered with no functor.
        std::set<std::string> missing;
        std::map<std::string, int32_t> ints;
        std::map<std::string, std::string> strings;
        std::map<std::string, tm::shared_ptr<tm::SceneDataProvider>> items;

        tm::TDesC8 GetClassName() const override { return "FakeApplicationSource"; }
        const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
        using tm::DataSource::GetType;

        tm::Functor GetFunctor(const tm::TDesC8& name) override {
            const std::string key = Key(name);
            requested.push_back(key);
            if (missing.count(key)) return nullptr;
            const tm::weak_ptr<Source> self(this);
            return tm::MakeStaticFunctor([self, key] {
                if (Source* source = self.get()) source->calls.push_back(key);
            });
        }
        bool GetInt(const tm::TDesC8& name, int32_t& value) override {
            const auto it = ints.find(Key(name));
            if (it == ints.end()) return false;
            value = it->second;
            return true;
        }
        bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
            const auto it = strings.find(Key(name));
            if (it == strings.end()) return false;
            value = tm::CStringA(it->second.data(), int32_t(it->second.size()));
            return true;
        }
        tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
            const auto it = items.find(Key(name));
            return it == items.end() ? nullptr : it->second;
        }
        using tm::DataSource::GetInt;
        using tm::DataSource::GetStringId;

    private:
        static std::string Key(const tm::TDesC8& name) { return std::string(name.Ptr(), size_t(name.Length())); }
    };

    FakeApplication() : source(tm::make_shared<Source>()) {}

    // Answers TypeOf<T*>() with `service` (null removes it).
    template <class T>
    void Offer(T* service) {
        m_Services[tm::TypeOf<T*>()] = service;
    }

    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(source.get());
        if (type == tm::TypeOf<tm::IPermanentServiceProvider*>()) return static_cast<tm::IPermanentServiceProvider*>(this);
        const auto it = m_Services.find(type);
        return it == m_Services.end() ? nullptr : it->second;
    }

    // A weak pointer to the service-provider face, as the application hands it out.
    tm::weak_ptr<tm::IServiceProvider> Weak() const {
        return tm::weak_ptr<tm::IServiceProvider>(const_cast<FakeApplication*>(this), m_ProviderHolder);
    }

    tm::shared_ptr<Source> source;

private:
    std::map<const tm::TypeDesc*, void*> m_Services;
    mutable tm::WeakSelfHolder m_ProviderHolder;
};

}  // namespace mirel
