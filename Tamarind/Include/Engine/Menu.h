#pragma once
// tm::Menu: one screen of the application. Here it holds the spore it
// restores its components' state from after its next load.
// Main thread only.

#include <vector>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Component.h"

namespace mirel::tm {

class BaseSGElement;
class ComponentsMenuSpore;

class Menu : public Component {
public:
    Menu();
    explicit Menu(const TDesC8& name);
    ~Menu() override;

    // One entry: the menu's description record; an empty entry while it has none.
    std::vector<shared_ptr<BaseSGElement>> GetContent() override;

    // Replaces the spore to restore from (counted); null drops it.
    void SetSpore(shared_ptr<ComponentsMenuSpore> spore);
    const shared_ptr<ComponentsMenuSpore>& GetPendingSpore() const { return m_PendingSpore; }

private:
    shared_ptr<ComponentsMenuSpore> m_PendingSpore;
};
TM_TYPE_NAME("class tm::Menu", Menu)

}  // namespace mirel::tm
