/*
 * Fills a freshly made element tree with data from one item. Bindings are written in node names,
 * as "|value>member|" before the real name; Apply walks the tree, strips them from each name and
 * carries them out before going on to the node's children. Elements and Animation bindings call
 * back into the generator to create child items or animations, and other members go to
 * MemberInitializer. The text pieces passed along are views, so the string they point into has to
 * outlive the whole binding.
 */
#include "Engine/Templates/DataApplier.h"

#include "Core/Logger.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "Engine/Templates/MemberAppliers.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "Serialization/SerializableWrapper.h"

namespace mirel::tm {

namespace generator {

// Splits at the first separator outside brackets, so "f(a>b)>Text" split at '>' gives "f(a>b)" and
// "Text". Without a separator the head is the whole text and the rest is empty. The three bracket
// kinds share one depth count, and a closing bracket with nothing open is ignored.
Split SplitOutside(const TDesC8& text, char separator) {
    int32_t depth = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else if (c == separator && depth == 0) {
            return {text.Left(i), text.Mid(i + 1)};
        }
    }
    return {text, TDesC8()};
}

// Removes a single outer pair, so "((a))" becomes "(a)". The length test keeps empty text from
// being indexed.
TDesC8 Strip(const TDesC8& text) {
    if (text.Length() > 1 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

}  // namespace generator

namespace {

const char* TypeNameOf(const BaseSGElement& element) {
    const TypeDesc* type = element.GetType();
    return type ? type->name : "";
}

}  // namespace

DataApplier::DataApplier(Generator* generator, shared_ptr<CalculatorService> calculator,
                         ITextureInitializer* textures, Generator::CloneMap& map)
    : m_Generator(generator), m_Calculator(std::move(calculator)), m_Textures(textures), m_Map(map) {}

DataApplier::~DataApplier() = default;

// The item and root are set before the walk because the bindings met on the way read both.
void DataApplier::Apply(const shared_ptr<BaseSGElement>& element, const shared_ptr<SceneDataProvider>& item) {
    m_Item = item;
    m_Root = element;
    Descend(element);
}

// The node's own bindings run before its children are visited, so children they add are part of
// the list VisitChildren then copies. Null is accepted, which lets frames and behaviours pass
// content they may not have.
void DataApplier::Descend(const shared_ptr<BaseSGElement>& element) {
    if (!element) return;
    ProcessNodeName(*element);
    element->Accept(*this);
}

void DataApplier::VisitChildren(Group& group) {
    // Bindings may add children: walk the list as it was.
    const std::vector<shared_ptr<BaseSGElement>> children(group.m_Children);
    for (const shared_ptr<BaseSGElement>& child : children) Descend(child);
}

void DataApplier::VisitFrame(Frame& frame) { Descend(frame.m_Content); }
void DataApplier::VisitLayout(Layout& layout) { VisitChildren(layout); }
void DataApplier::VisitRenderTarget(RenderTarget& target) { VisitChildren(target); }
void DataApplier::VisitTransform(Transform& transform) { VisitChildren(transform); }
void DataApplier::VisitParametrizator(Parametrizator& parametrizator) { VisitChildren(parametrizator); }
void DataApplier::VisitGroup(Group& group) { VisitChildren(group); }
void DataApplier::VisitBehavior(Behavior& behavior) { Descend(behavior.GetSubScene()); }

// For "|Price>Text|Title" the last bar is at 11, so the node is renamed "Title" and the one
// binding, characters 1 to 10, gives value "Price" and member "Text". A name such as "|x" has no
// bindings and simply becomes "x".
void DataApplier::ProcessNodeName(BaseSGElement& element) {
    if (element.m_Name.IsEmpty() || element.m_Name[0] != '|') return;
    // The bindings are views into the old name: keep it.
    const CStringA old = element.m_Name;
    const TDesC8 name = old;
    int32_t last = name.Length() - 1;
    while (name[last] != '|') --last;
    // Renaming first means that bindings and log messages see the plain name, and that a second
    // visit finds nothing left to apply.
    element.m_Name = CStringA(name.Mid(last + 1));

    static constexpr TDesC8 kNoName("noname", 6);
    int32_t start = 1;
    while (start <= last) {
        // The bar at last ends the final binding, so this search always finds one. It ignores
        // brackets, so a binding cannot contain '|' even inside parentheses, though it can contain
        // '>' there.
        int32_t end = name.FindChar('|', start);
        const TDesC8 binding = name.Mid(start, end - start);
        start = end + 1;
        const generator::Split split = generator::SplitOutside(binding, '>');
        // A head as long as the binding means there was no separator. A malformed binding is
        // logged and skipped, and the ones after it still run.
        if (split.head.Length() == binding.Length() || split.head.IsEmpty() || split.rest.IsEmpty()) {
            TMLOG(LogWarning, "Incorrect format of data_member: ", binding);
            continue;
        }
        // "noname" is how a binding asks for an empty member name, since leaving the member out is
        // rejected above.
        InitMember(split.head, split.rest == kNoName ? TDesC8() : split.rest, element);
    }
}

void DataApplier::InitMember(const TDesC8& valuePath, const TDesC8& member, BaseSGElement& element) {
    static constexpr TDesC8 kElements("Elements", 8);
    static constexpr TDesC8 kAnimation("Animation", 9);
    // Elements and Animation need a particular kind of node; on another kind they are logged and
    // dropped instead of being tried as ordinary members.
    if (member == kElements) {
        SGConvertVisitor<Group> group;
        element.Accept(group);
        if (group.Result)
            InitElements(valuePath, *group.Result);
        else
            TMLOG(LogWarning, "For the member 'Elements', the node must by 'group': ", TypeNameOf(element));
        return;
    }
    if (member == kAnimation) {
        SGConvertVisitor<Animator> animator;
        element.Accept(animator);
        if (animator.Result)
            InitAnimation(valuePath, *animator.Result);
        else
            TMLOG(LogWarning, "For the member 'Animation', the node must by 'Animator': ", TypeNameOf(element));
        return;
    }
    MemberInitializerContext context;
    context.Item = m_Item;
    context.Parent = m_Generator->m_ParentDataSource;
    context.Value = valuePath;
    context.Calculator = m_Calculator;
    context.Textures = m_Textures;
    // The initializer gets a pointer to the local context, so it must not be kept beyond this
    // call.
    MemberInitializer initializer(member, &context);
    initializer.Apply(element);
    if (!initializer.IsFound())
        TMLOG(LogWarning, "Member '", member, "' was not inited by: '", valuePath, "' for: '", element.m_Name, "'");
}

// With "ForAll:Row:Items" the head selects FillGroup, which splits the rest into "Row", the
// template to create, and "Items", the path to iterate. "SelectForAll:Items" names no template,
// because FillGroupByType takes it from each item.
void DataApplier::InitElements(const TDesC8& valuePath, Group& group) {
    static constexpr TDesC8 kForAll("ForAll", 6);
    static constexpr TDesC8 kSelectForAll("SelectForAll", 12);
    const generator::Split split = generator::SplitOutside(valuePath, ':');
    if (split.head == kForAll)
        FillGroup(group, split.rest);
    else if (split.head == kSelectForAll)
        FillGroupByType(group, split.rest);
    // "Select" and anything else: nothing.
}

void DataApplier::FillGroup(Group& group, const TDesC8& rest) {
    const generator::Split split = generator::SplitOutside(rest, ':');
    const shared_ptr<SceneDataIterator> iterator = m_Item ? m_Item->GetItemsIterator(split.rest) : nullptr;
    if (!iterator) {
        TMLOG(LogWarning, "DataIterator not found: ", split.rest);
        return;
    }
    for (; iterator->IsValid(); iterator->Next()) {
        // Each item starts from a new copy of the applier's map, so what is recorded for one item
        // does not reach the next.
        Generator::CloneMap map(m_Map);
        // The iterator itself serves as the data provider of the current item here, and an item
        // that could not be created is left out of the group.
        if (shared_ptr<BaseSGElement> item = m_Generator->CreateItemWithMap(split.head, iterator, map))
            group.AddChild(std::move(item));
    }
}

void DataApplier::FillGroupByType(Group& group, const TDesC8& iteratorPath) {
    const shared_ptr<SceneDataIterator> iterator = m_Item ? m_Item->GetItemsIterator(iteratorPath) : nullptr;
    if (!iterator) {
        TMLOG(LogWarning, "DataIterator not found: ", iteratorPath);
        return;
    }
    for (; iterator->IsValid(); iterator->Next()) {
        Generator::CloneMap map(m_Map);
        // An empty path asks the iterator for the current item, whose type then picks the
        // template. Positions without an item are skipped.
        const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        if (!item) continue;
        // The type name may be computed on the item: keep a copy.
        const CStringA type(item->GetType());
        if (shared_ptr<BaseSGElement> created = m_Generator->CreateItemWithMap(type, item, map))
            group.AddChild(std::move(created));
    }
}

// The value is an animation name with an optional control part: nothing gives a new default
// control, InitAnimaControl gives a new one with settings applied, and anything else is a path
// read from the parent data source. An unknown animation name ends the call silently.
void DataApplier::InitAnimation(const TDesC8& valuePath, Animator& animator) {
    static constexpr TDesC8 kInit("InitAnimaControl", 16);
    const generator::Split split = generator::SplitOutside(valuePath, ':');
    const shared_ptr<generator::AnimationTpl> animation = m_Generator->FindAnimation(split.head);
    if (!animation) return;

    shared_ptr<AnimaControl> control;
    if (split.rest.StartsWith(kInit)) {
        control = AnimaControl::Create();
        IServiceProvider* services = m_Generator->m_Services.get();
        const weak_ptr<DataSource> sources(FindService<DataSource>(services));
        SerializableWrapper<AnimaControl> target(*control);
        // For "Fade:InitAnimaControl:(Speed:2):(Loop:1)" this leaves "(Speed:2):(Loop:1)". The
        // colon inside the parentheses is not a split point, so the loop takes "(Speed:2)", strips
        // it, splits it into "Speed" and "2", and then does the same for "(Loop:1)".
        TDesC8 settings = generator::SplitOutside(split.rest, ':').rest;
        while (!settings.IsEmpty()) {
            const generator::Split next = generator::SplitOutside(settings, ':');
            settings = next.rest;
            const generator::Split setting = generator::SplitOutside(generator::Strip(next.head), ':');
            ModifyVariable(target, generator::Strip(setting.head), setting.rest, services, sources);
        }
    } else if (split.rest.IsEmpty()) {
        control = AnimaControl::Create();
    } else {
        variant value;
        // If the parent source is gone, the variant stays empty and is converted as such.
        if (DataSource* parent = m_Generator->m_ParentDataSource.get()) parent->GetValue(split.rest, value);
        control = variant_cast<shared_ptr<AnimaControl>>(value);
    }
    // The animation is generated against the root given to Apply, not the animator node alone, and
    // the item is passed weakly, so this argument does not keep it alive.
    m_Generator->GenerateAnimation(animation, m_Root, weak_ptr<DataSource>(static_cast<DataSource*>(m_Item.get())),
                                   share<Animator>(&animator), control, 0, 0, true, false);
}

}  // namespace mirel::tm
