/*
 * Checks that FindService looks a service up under the descriptor of a pointer to the requested
 * type and gives null for a null provider or an unknown key. A stub provider answers one key and
 * records what it is asked, so the tests compare the keys used as well as the results.
 */
#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/ServiceProvider.h"

#include <gtest/gtest.h>
#include <vector>

namespace mirel::tm {
namespace {

// Answers one key and notes every key it is asked for.
class OneService : public IServiceProvider {
public:
    OneService(const TypeDesc* key, void* service) : m_Key(key), m_Service(service) {}
    void* GetService(const TypeDesc* type) override {
        asked.push_back(type);
        return type == m_Key ? m_Service : nullptr;
    }

    std::vector<const TypeDesc*> asked;

private:
    const TypeDesc* m_Key;
    void* m_Service;
};

TEST(FindService, NullProviderGivesNull) {
    EXPECT_EQ(FindService<ITimerManager>(nullptr), nullptr);
    EXPECT_EQ(FindService<const ITimerManager>(nullptr), nullptr);
}

TEST(FindService, FindsTheServiceUnderThePointerKeyOfItsType) {
    CyclicTimerManager manager;
    // The cast to the interface has to come before the conversion to void*. The lookup reads the
    // stored address back as ITimerManager*, and the address of the whole manager need not be the
    // address of that base.
    OneService services(TypeOf<ITimerManager*>(), static_cast<ITimerManager*>(&manager));

    // The usage of the header's example.
    shared_ptr<CyclicTimer> poll;
    if (auto* timers = FindService<ITimerManager>(&services)) poll = timers->AddTimer(MakeStaticFunctor([] {}), 1000);
    EXPECT_TRUE(poll);
    EXPECT_EQ(manager.GetTimerCount(), 1u);

    // A const lookup asks under the same key as the plain one.
    const ITimerManager* constant = FindService<const ITimerManager>(&services);
    EXPECT_EQ(constant, &manager);
    EXPECT_EQ(services.asked, (std::vector<const TypeDesc*>{TypeOf<ITimerManager*>(), TypeOf<ITimerManager*>()}));
}

TEST(FindService, UnregisteredTypeGivesNull) {
    CyclicTimerManager manager;
    OneService services(TypeOf<ITimerManager*>(), static_cast<ITimerManager*>(&manager));

    EXPECT_EQ(FindService<IPermanentServiceProvider>(&services), nullptr);
    EXPECT_EQ(FindService<int>(&services), nullptr);
    // The misses are recorded too, which shows that the null came from the provider's answer and
    // not from skipping the call.
    EXPECT_EQ(services.asked, (std::vector<const TypeDesc*>{TypeOf<IPermanentServiceProvider*>(), TypeOf<int*>()}));
}

}  // namespace
}  // namespace mirel::tm
