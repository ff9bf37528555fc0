// The "Include" and "DataSource" elements of scene files.
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GTSParser.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Engine/Templates/MemberAppliers.h"
#include "FIO/VFS.h"
#include "Graphics/Appearance.h"
#include "Graphics/Material.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"

#include <cstring>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

using tinyxml2::XMLElement;

// A missing attribute and an empty one both give an empty text, so the callers here treat Value=""
// like no Value at all. Where mere presence counts, as with "Name" in ProcessDataSource, the code
// asks the element directly.
TDesC8 Attr(const XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text ? TDesC8(text, int32_t(std::strlen(text))) : TDesC8();
}

// The child elements of that name, collected before any of them is processed.
std::vector<XMLElement*> ChildrenNamed(XMLElement* element, const char* name) {
    // The callers delete each child right after applying it, and a walk along the siblings would
    // then have to step on from a deleted node.
    std::vector<XMLElement*> children;
    for (XMLElement* child = element->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        children.push_back(child);
    return children;
}

// An empty name stands for the root itself, so a Modify that has a "Variable" but no "Element"
// changes the included object.
shared_ptr<BaseSGElement> FindBelow(const shared_ptr<BaseSGElement>& root, const TDesC8& name) {
    return name.IsEmpty() ? root : FindElementByName(root, name);
}

// Lets a reading cursor on `element` fill the member that `path` names in
// `target` ("noname" is the unnamed list); its references go to `cursor`.
void ApplyMembers(GuiXmlCursor& cursor, XMLElement* element, ISerializable& target, const TDesC8& path,
                  IGuiCustomObjectFactory& custom) {
    // The context points to this cursor and the applier to the context, so the three are declared
    // in this order. The references gathered here sit in the second cursor's own list and would be
    // lost with it if they were not handed over before the return.
    GuiXmlCursor reading(cursor.GetReader(), element, cursor.GetState(), custom);
    MemberApplierContext context{&reading};
    MemberApplier applier(path == TDesC8("noname") ? TDesC8() : path, &context);
    applier.Apply(target);
    reading.AppendReferences(cursor);
}

// The files whose includes are being read, outermost first (main thread only).
std::vector<CStringA>& OpenIncludes() {
    // One list serves every loader, because a nested file is read through ReadSceneFile, which is
    // not given the list. Only files reached through an include enter it: if scene A includes B
    // and B includes A, the list grows to B, A, and the next request for B is refused.
    static std::vector<CStringA> files;
    return files;
}

// Keeps a file on the list of open includes while it is read.
class OpenInclude {
public:
    explicit OpenInclude(const TDesC8& file) { OpenIncludes().emplace_back(file); }
    ~OpenInclude() { OpenIncludes().pop_back(); }
    // A copy would pop a second entry in its destructor and take an outer file off the list.
    OpenInclude(const OpenInclude&) = delete;
    OpenInclude& operator=(const OpenInclude&) = delete;
};

bool IsOpenInclude(const TDesC8& file) {
    for (const CStringA& open : OpenIncludes())
        if (open.Des() == file) return true;
    return false;
}

// True when an element that encloses `element` in the document is named
// `name`: that object is still being read, and including it would put it
// inside itself.
bool EnclosedBy(const XMLElement* element, const TDesC8& name) {
    for (const tinyxml2::XMLNode* node = element->Parent(); node; node = node->Parent()) {
        // The walk starts at the parent, so the element's own name does not count. It ends at the
        // document node, which is no element and gives null here.
        const XMLElement* enclosing = node->ToElement();
        if (enclosing && Attr(enclosing, "Name") == name) return true;
    }
    return false;
}

}  // namespace

// "Source" wins over "File", and with neither the holder is left untouched. A source without "$"
// is answered by SelectObject and returns at once, so the Modify children and the merging below
// concern only "$" sources and files.
void GuiXmlLoader::ProcessInclude(GuiXmlCursor& cursor, ISerializator::ObjectHolder& holder) {
    XMLElement* const element = cursor.GetCurrent();
    GtsPrefix gts;
    gts.Read(element);

    shared_ptr<BaseSGElement> object;
    GuiScene included;
    bool fromFile = false;
    const TDesC8 source = Attr(element, "Source");
    const TDesC8 file = Attr(element, "File");
    if (!source.IsEmpty()) {
        int32_t first = 0;
        // Skips spaces and the control characters from tab to carriage return, only to see whether
        // the first real character is "$". For two spaces and then "$hero", `first` ends at 2 and
        // the data sources are asked; they still get the text with its blanks.
        while (first < source.Length() && (source[first] == ' ' || (source[first] >= '\t' && source[first] <= '\r')))
            ++first;
        if (first == source.Length() || source[first] != '$') {
            holder.Assign(SelectObject(source, cursor));
            return;
        }
        if (DataSource* chain = m_Sources.get()) {
            shared_ptr<Referenced> found =
                chain->GetObject(source, m_Context.Services, TypeOf<shared_ptr<BaseSGElement>>());
            // An object that is no scene element turns into null here and is treated like one that
            // was not found.
            object = shared_ptr<BaseSGElement>(dynamic_cast<BaseSGElement*>(found.get()));
        }
    } else if (!file.IsEmpty()) {
        const bool optional = Attr(element, "Optional").StartsWith("1");
        // Only an optional include asks beforehand whether the file exists, and without a file
        // system it counts as missing. The empty group then gives the changes below an object to
        // work on.
        if (optional && !(m_Context.Files && m_Context.Files->Exists(file))) {
            shared_ptr<Group> empty = Group::Create();
            empty->m_Name = "EmptyFile";
            object = empty;
        } else if (IsOpenInclude(file)) {
            // A file that (indirectly) includes itself would never end.
            TMLOG(LogError, "Include: the file includes itself: ", file);
        } else {
            TMLOG(LogInfo, "Include: ", file);
            // Through the file system only, which refuses paths that leave its mounts.
            OpenInclude open(file);
            // The file is read into a scene of its own, from which this loader takes the root and
            // later the configurations. If reading throws, `open` still takes the file off the
            // list.
            tm_private::ReadSceneFile(file, m_Context, included);
            object = included.m_Root;
            fromFile = true;
        }
    } else {
        return;
    }

    // A null object is assigned too, so a failed include leaves the holder with null.
    holder.Assign(object);
    if (object) {
        // Modify children come first, then ModifyAnimator, then the include's own attributes,
        // which therefore have the last word on a member that both set. Each child is deleted once
        // applied, so the Serialize call below does not meet it as content of the object.
        for (XMLElement* modify : ChildrenNamed(element, "Modify")) {
            ApplyIncludeModify(cursor, modify, object);
            private_xml_reader::BaseCursor::DeleteElement(modify);
        }
        for (XMLElement* modify : ChildrenNamed(element, "ModifyAnimator")) {
            ApplyModifyAnimator(cursor, modify, object);
            private_xml_reader::BaseCursor::DeleteElement(modify);
        }
        GuiXmlModifyCursor modifier(cursor.GetReader(), element, cursor.GetState(), *this);
        object->Serialize(modifier);
        modifier.AppendReferences(cursor);
        // Applied after Serialize, because reading the attributes can still change the name.
        gts.Apply(object->m_Name);
    }

    if (!fromFile) return;
    for (const shared_ptr<scripts::Script>& configuration : included.m_Configurations)
        scripts::MergeScript(configuration, m_Configurations);
    if (auto* menu = dynamic_cast<MenuInfo*>(object.get())) {
        // A menu's scripts move to the loader: they are merged into its configurations and then
        // cleared from the menu, so they are not held in both places.
        for (const shared_ptr<scripts::Script>& script : menu->m_Scripts)
            scripts::MergeScript(script, m_Configurations);
        menu->m_Scripts.clear();
    }
}

// The attributes are tried in a fixed order: "Variable", then "Element" alone, then "Uniform". The
// first one present decides, so a "Uniform" beside an "Element" is not looked at.
void GuiXmlLoader::ApplyIncludeModify(GuiXmlCursor& cursor, XMLElement* modify,
                                      const shared_ptr<BaseSGElement>& object) {
    GtsPrefix gts;
    gts.Read(modify);
    const TDesC8 variable = Attr(modify, "Variable");
    const TDesC8 elementName = Attr(modify, "Element");

    if (!variable.IsEmpty()) {
        const shared_ptr<BaseSGElement> target = FindBelow(object, elementName);
        if (!target) {
            TMLOG(LogError, "Modified element not found: ", elementName);
            return;
        }
        const TDesC8 value = Attr(modify, "Value");
        // A "Value" is converted from its text; without one, the member is filled from the content
        // of the Modify element.
        if (!value.IsEmpty())
            ModifyVariableWeak(cursor, *target, variable, value, m_Context.Services);
        else
            ApplyMembers(cursor, modify, *target, variable, *this);
        gts.Apply(target->m_Name);
        return;
    }

    if (!elementName.IsEmpty()) {
        const shared_ptr<BaseSGElement> target = FindElementByName(object, elementName);
        if (!target) {
            TMLOG(LogError, "Modified element was not found: ", elementName);
            return;
        }
        const TDesC8 declRef = Attr(modify, "DeclRef");
        // Gives the included element a name in this loader's references, so that the including
        // scene can refer to it.
        if (!declRef.IsEmpty()) GetReferences().Declare(declRef, target);
        GuiXmlModifyCursor modifier(cursor.GetReader(), modify, cursor.GetState(), *this);
        target->Serialize(modifier);
        modifier.AppendReferences(cursor);
        gts.Apply(target->m_Name);
        return;
    }

    const TDesC8 uniform = Attr(modify, "Uniform");
    if (!uniform.IsEmpty()) {
        // The text names the element and its uniform: "Panel:color" looks for the element "Panel"
        // and sets "color" on its material. The element has to be an Appearance that already has a
        // material.
        const SplitResult parts = Split(uniform, ':');
        const shared_ptr<BaseSGElement> target = FindElementByName(object, parts.head);
        if (!target) {
            TMLOG(LogError, "Element for modification was not found: ", uniform);
            return;
        }
        auto* appearance = dynamic_cast<Appearance*>(target.get());
        if (!appearance) {
            TMLOG(LogError, "Element 'Appearance' for modification was not found: ", uniform);
            return;
        }
        if (!appearance->m_Material) {
            TMLOG(LogError, "Appearance for modification has no material: ", uniform);
            return;
        }
        appearance->m_Material->SetUniformValue(parts.tail, Attr(modify, "Value"), Uniforms());
        gts.Apply(target->m_Name);
        return;
    }

    TMLOG(LogError, "Modified variable was not found");
}

void GuiXmlLoader::ApplyModifyAnimator(GuiXmlCursor& cursor, XMLElement* modify,
                                       const shared_ptr<BaseSGElement>& object) {
    const TDesC8 elementName = Attr(modify, "Element");
    const shared_ptr<Animator> animator = SGConvert<Animator>(FindBelow(object, elementName));
    if (!animator) {
        TMLOG(LogError, "Animator for modification was not found: ", elementName);
        return;
    }
    // The empty path has the same effect as "noname": the content goes to the animator's unnamed
    // list.
    ApplyMembers(cursor, modify, *animator, TDesC8(), *this);

    // Tracks that came without a control take the last control the variables' tracks have.
    shared_ptr<AnimaControl> control;
    // The break leaves only the inner loop, so a later variable overrides an earlier one. With
    // controls c1 and c2 on the first variable's tracks, none on the second's and c3 on the
    // third's, `control` ends as c3.
    for (const shared_ptr<IAnimatedVariable>& variable : animator->m_Variables) {
        if (!variable) continue;
        for (const shared_ptr<IAnimaTrack>& track : variable->m_Tracks) {
            if (track && track->m_AnimaControl) {
                control = track->m_AnimaControl;
                break;
            }
        }
    }
    if (!control) return;
    for (const shared_ptr<IAnimatedVariable>& variable : animator->m_Variables) {
        if (!variable) continue;
        for (const shared_ptr<IAnimaTrack>& track : variable->m_Tracks) {
            if (track && !track->m_AnimaControl) {
                track->m_AnimaControl = control;
                break;
            }
        }
    }
}

// Finds an object already in the scene and returns that same object, not a copy. In "Door:part"
// the head is the element's name and the tail a path from it; without a tail the element is
// returned and the include's attributes are not read into it.
shared_ptr<Referenced> GuiXmlLoader::SelectObject(const TDesC8& source, GuiXmlCursor& cursor) {
    const SplitResult parts = Split(source, ':');
    // An empty name would match any unnamed element, the one being read included.
    if (parts.head.IsEmpty() || !m_RootSlot) return nullptr;
    const shared_ptr<BaseSGElement> element = FindElementByName(*m_RootSlot, parts.head);
    if (!element) return nullptr;
    if (EnclosedBy(cursor.GetCurrent(), element->m_Name)) {
        TMLOG(LogError, "Include: the source encloses the include: ", source);
        return nullptr;
    }
    if (parts.tail.IsEmpty()) return element;

    ObjectSelectorContext context;
    ObjectSelector selector(parts.tail, &context);
    selector.Apply(*element);
    // The include's attributes change the selected object itself. Their references are resolved at
    // once, not handed to the enclosing cursor as elsewhere.
    if (auto* serializable = dynamic_cast<ISerializable*>(context.Object.get())) {
        GuiXmlModifyCursor modifier(cursor.GetReader(), cursor.GetCurrent(), cursor.GetState(), *this);
        serializable->Serialize(modifier);
        modifier.ResolveReferences();
    }
    return context.Object;
}

void GuiXmlLoader::ProcessDataSource(GuiXmlCursor& cursor, ISerializator::ObjectHolder& holder) {
    XMLElement* const element = cursor.GetCurrent();
    const TDesC8 written = Attr(element, "Source");
    if (written.IsEmpty()) return;
    GtsPrefix gts;
    gts.Read(element);

    // A text of its own, because a calculated source may replace it below.
    CStringA source(written);
    shared_ptr<SceneDataProvider> provider;
    if (source[0] == '?' && m_Context.Services) {
        // The expression is what follows the "?". It may yield the provider itself, or a text that
        // then serves as the name to look up in the data sources.
        const variant result = GuiConvertStrategy(&cursor.GetState()).Calculate(source.Des().Mid(1));
        if (SceneDataProvider* calculated = tm_private::HeldProvider(result))
            provider = share(calculated);
        else if (const CStringA* text = tm_private::HeldValue<CStringA>(result))
            source = *text;
        else
            TMLOG(LogError, "invalid calculated type");
    }
    if (!provider) {
        if (DataSource* chain = m_Sources.get()) provider = chain->FindItem(source);
    }
    if (provider && element->Attribute("Name")) provider->m_Name = source;
    holder.Assign(provider);
    if (!provider) return;

    // A Modify here knows only "Variable"; one without it changes nothing but is deleted all the
    // same. The element's own attributes are read after these changes.
    for (XMLElement* modify : ChildrenNamed(element, "Modify")) {
        GtsPrefix modifyGts;
        modifyGts.Read(modify);
        const TDesC8 variable = Attr(modify, "Variable");
        if (!variable.IsEmpty()) {
            const TDesC8 value = Attr(modify, "Value");
            if (!value.IsEmpty())
                ModifyVariableWeak(cursor, *provider, variable, value, m_Context.Services);
            else
                ApplyMembers(cursor, modify, *provider, variable, *this);
            modifyGts.Apply(provider->m_Name);
        }
        private_xml_reader::BaseCursor::DeleteElement(modify);
    }

    GuiXmlModifyCursor modifier(cursor.GetReader(), element, cursor.GetState(), *this);
    provider->Serialize(modifier);
    gts.Apply(provider->m_Name);
    modifier.AppendReferences(cursor);
}

}  // namespace mirel::tm
