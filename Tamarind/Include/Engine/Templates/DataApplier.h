#pragma once
// tm::DataApplier: applies one data item to a generated element tree. Every
// element whose Name starts with '|' carries bindings, each value-path '>'
// member, before its final name:
//
//   |Title>Text|?Index * 2>Alpha|Row          -> element "Row"
//   |ForAll:Cell:Cells>Elements|List          -> one "Cell" clone per item of "Cells"
//   |In:InitAnimaControl:(PlayRate:2)>Animation|
//
// The value path is looked up in the item (or evaluated, with '?'); "noname"
// is the empty member path. "Elements" fills a group with clones made by the
// generator ("ForAll:template:iterator", "SelectForAll:iterator" by item
// type; "Select" does nothing); "Animation" builds an animation template on
// an animator. Bad bindings are logged at level 2 and skipped. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

class Animator;
class CalculatorService;
class Group;
class ITextureInitializer;
class SceneDataProvider;

namespace generator {

// The text before and after the first `separator` outside '()', '[]' and
// '{}'; all of it and an empty rest when there is none.
struct Split {
    TDesC8 head;
    TDesC8 rest;
};
Split SplitOutside(const TDesC8& text, char separator);
// The text without one enclosing pair of parentheses (longer than one character).
TDesC8 Strip(const TDesC8& text);

}  // namespace generator

class DataApplier final : public SGVisitor {
public:
    // `map` belongs to the caller and outlives the applier.
    DataApplier(Generator* generator, shared_ptr<CalculatorService> calculator, ITextureInitializer* textures,
                Generator::CloneMap& map);
    ~DataApplier() override;

    // Makes `item` the data item and `element` the root, then applies.
    void Apply(const shared_ptr<BaseSGElement>& element, const shared_ptr<SceneDataProvider>& item);
    // Rewrites the element's Name to its final name and carries out its bindings.
    void ProcessNodeName(BaseSGElement& element);
    void InitMember(const TDesC8& valuePath, const TDesC8& member, BaseSGElement& element);
    void InitElements(const TDesC8& valuePath, Group& group);
    void FillGroup(Group& group, const TDesC8& rest);
    void FillGroupByType(Group& group, const TDesC8& iteratorPath);
    // Throws the variant cast error when a control path's value is no control.
    void InitAnimation(const TDesC8& valuePath, Animator& animator);

    // Descends into what the element holds, naming each child first.
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitRenderTarget(RenderTarget& target) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;
    void VisitBehavior(Behavior& behavior) override;

    Generator* m_Generator;
    shared_ptr<CalculatorService> m_Calculator;
    shared_ptr<SceneDataProvider> m_Item;
    ITextureInitializer* m_Textures;
    Generator::CloneMap& m_Map;
    shared_ptr<BaseSGElement> m_Root;

private:
    void VisitChildren(Group& group);
    void Descend(const shared_ptr<BaseSGElement>& element);
};

}  // namespace mirel::tm
