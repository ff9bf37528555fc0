/*
 * Checks three small helpers that pass requests on to, or refer to, objects owned elsewhere. A
 * ProxyProvider forwards data queries to a component, a ServiceProviderMixinWeak asks a weakly
 * held owner and then a parent, and a weak pointer watches a focus environment. The local classes
 * give fixed, recognisable answers, so a result shows which object supplied it. Missing or
 * destroyed targets are part of each subject: the expected outcome is an empty answer or the next
 * provider's.
 */
#include "Core/ServiceProvider.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusState.h"
#include "SceneGraph/BaseSGElement.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;
using ComponentProxy = tm::ProxyProvider<shared_ptr<tm::Component>>;

// The tests compare functors by identity and do not call them, so an empty body is enough.
class CallCount : public tm::FunctorImpl {
public:
    void Call() override {}
};

// A component answering one name of each kind it is asked for.
class KnowingComponent : public tm::Component {
public:
    KnowingComponent() : tm::Component("known") {}
    std::vector<shared_ptr<tm::BaseSGElement>> GetContent() override { return {}; }
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;
    using tm::DataSource::GetVec4;
    tm::TDesC8 GetType() override { return "KnownType"; }
    // An unknown name returns false and leaves value untouched. The using declarations above keep
    // the base class overloads visible, which an override of the same name would otherwise hide.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (name != tm::TDesC8("Count")) return false;
        value = 7;
        return true;
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (name != tm::TDesC8("Title")) return false;
        value = "Movies";
        return true;
    }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        return name == tm::TDesC8("Open") ? open : tm::Functor();
    }
    // Accepts any name, so when the proxy refuses the same request the name cannot be the reason.
    bool GetVec4(const tm::TDesC8&, tm::TVec4<float>& value) override {
        value = tm::TVec4<float>{1, 2, 3, 4};
        return true;
    }

    tm::Functor open{new CallCount};
};

TEST(ComponentProxy, AnswersAsItsComponentExceptFourVectors) {
    auto component = tm::make_shared<KnowingComponent>();
    auto proxy = tm::make_shared<ComponentProxy>(component);
    EXPECT_EQ(component->GetRefCount(), 2);  // the proxy keeps one reference

    int32_t count = 0;
    EXPECT_TRUE(proxy->GetInt("Count", count));
    EXPECT_EQ(count, 7);
    tm::CStringA title;
    EXPECT_TRUE(proxy->GetStringId("Title", title));
    EXPECT_EQ(title, tm::CStringA("Movies"));
    EXPECT_EQ(proxy->GetFunctor("Open"), component->open);
    EXPECT_EQ(proxy->GetFunctor("Close"), nullptr);
    // Title is known, but as a string; the proxy does not mix up the kinds of query.
    EXPECT_FALSE(proxy->GetInt("Title", count));
    EXPECT_EQ(proxy->GetType(), tm::TDesC8("KnownType"));

    tm::TVec4<float> vec{9, 9, 9, 9};
    EXPECT_TRUE(component->GetVec4("Any", vec));
    // Restores the nines after the component wrote 1, 2, 3, 4, so the check after the proxy's
    // refusal can tell that nothing was written.
    vec = tm::TVec4<float>{9, 9, 9, 9};
    EXPECT_FALSE(proxy->GetVec4("Any", vec));
    EXPECT_EQ(vec, (tm::TVec4<float>{9, 9, 9, 9}));

    EXPECT_EQ(proxy->GetClassName(), tm::TDesC8("ProxyProvider"));
    // The cast selects the GetType that returns a type record; called on the proxy itself, GetType
    // gives the component's type text, as checked above. The record's name spells out the template
    // argument, while the class name leaves it out.
    EXPECT_STREQ(static_cast<const tm::ISerializable&>(*proxy).GetType()->name,
                 "class tm::ProxyProvider<class tm::shared_ptr<class tm::Component> >");
    ComponentProxy copy(*proxy);  // the copy shares the target
    EXPECT_EQ(copy.GetTarget(), component);
}

TEST(ComponentProxy, WithoutTargetAnswersNothing) {
    ComponentProxy proxy;
    // Nonzero and nonempty starting values reveal a proxy that clears its outputs on failure.
    int32_t count = 5;
    tm::CStringA text("kept");
    EXPECT_FALSE(proxy.GetInt("Count", count));
    EXPECT_FALSE(proxy.GetStringId("Title", text));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(text, tm::CStringA("kept"));
    EXPECT_EQ(proxy.GetFunctor("Open"), nullptr);
    EXPECT_EQ(proxy.GetItem("Any"), nullptr);
    EXPECT_EQ(proxy.GetType(), tm::TDesC8());
}

// Offers one service for one type record, matched by address, and null for other types.
class TypeAnswer : public tm::IPermanentServiceProvider {
public:
    TypeAnswer(const tm::TypeDesc* type, void* service) : m_Type(type), m_Service(service) {}
    void* GetService(const tm::TypeDesc* type) override { return type == m_Type ? m_Service : nullptr; }
    // Gives the test the holder it needs to build a weak pointer through the interface. The member
    // is mutable so that a const object can hand it out.
    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
    const tm::TypeDesc* m_Type;
    void* m_Service;
};

TEST(ServiceProviderMixinWeak, AsksTheLivingOwnerThenTheParent) {
    // The integers serve only as distinct addresses; their values are not read.
    int ownerService = 0, parentService = 0, parentOnly = 0;
    const tm::TypeDesc* shared = tm::TypeOf<int*>();
    const tm::TypeDesc* other = tm::TypeOf<float*>();
    auto owner = tm::make_shared<TypeAnswer>(shared, &ownerService);
    // Answers both types, so it overlaps with the owner on int* and is alone on float*. The two
    // pointers have no initial values and must be set before the first request.
    struct Parent : tm::IPermanentServiceProvider {
        void* a;
        void* b;
        void* GetService(const tm::TypeDesc* type) override {
            return type == tm::TypeOf<int*>() ? a : type == tm::TypeOf<float*>() ? b : nullptr;
        }
    };
    auto parent = tm::make_shared<Parent>();
    parent->a = &parentService;
    parent->b = &parentOnly;

    tm::weak_ptr<tm::IServiceProvider> weakOwner(static_cast<tm::IServiceProvider*>(owner.get()),
                                                 owner->GetWeakSelfHolder());
    auto chain = tm::make_shared<tm::ServiceProviderMixinWeak>(weakOwner, parent);
    // Both providers know this type, so the owner's address proves that the owner is asked first.
    EXPECT_EQ(chain->GetService(shared), &ownerService);
    EXPECT_EQ(chain->GetService(other), &parentOnly);
    EXPECT_EQ(chain->GetService(tm::TypeOf<double*>()), nullptr);

    // This was the last strong reference, because the chain holds the owner only weakly.
    owner.reset();  // a dead owner: the parent still answers
    EXPECT_EQ(chain->GetService(shared), &parentService);

    // The weak pointer has already expired and there is no parent, so the request must end in null
    // without touching the former owner.
    tm::ServiceProviderMixinWeak orphan(weakOwner, nullptr);
    EXPECT_EQ(orphan.GetService(shared), nullptr);
    tm::ServiceProviderMixinWeak empty(nullptr, nullptr);
    EXPECT_EQ(empty.GetService(shared), nullptr);
}

class Environment : public tm::IFocusEnvironment {
public:
    void ResetFocus(const shared_ptr<tm::Focusable>&) override {}
    void SetFocus(const shared_ptr<tm::Focusable>&) override {}
    shared_ptr<tm::Focusable> GetFocused() override { return nullptr; }
    void ClearFocus() override {}
};

TEST(FocusEnvironment, WeakPointersReadEmptyAfterItsDestruction) {
    // Held by a unique_ptr, so the weak pointer has to notice the destruction itself, not the end
    // of a shared reference count.
    auto environment = std::make_unique<Environment>();
    tm::weak_ptr<tm::IFocusEnvironment> weak(environment.get());
    EXPECT_EQ(weak.get(), environment.get());
    environment.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(weak.get() == nullptr);  // a failure message would print the freed address
}

}  // namespace
}  // namespace mirel
