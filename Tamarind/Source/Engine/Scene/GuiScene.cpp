/*
 * Loads a GUI scene from a file into an element tree plus named configuration scripts, then
 * prepares it for use. GuiScene::Load reads the file, binds materials, converts and optionally
 * initialises the tree, and only then takes it over and runs the scripts for the current
 * resolution. Files named ".lcb" go to the binary reader and others to GuiXmlLoader, which reads
 * the tree first and the configurations after it, because their statements point at elements. The
 * loader's lookups share one source chain, so a scene's local style sheet must be linked in before
 * the tree is read.
 */
#include "Engine/Scene/GuiScene.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/StyleSheet.h"
#include "FIO/VFS.h"
#include "Graphics/Appearance.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Volume.h"
#include "Serialization/BinaryReader.h"
#include "Serialization/Serializator.h"

#include <exception>
#include <memory>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

// Binds the material of every appearance and label to the cache's shader core
// of the same description, with the context's uniform factory.
class GuiMaterialLoader final : public SceneIterator {
public:
    GuiMaterialLoader(IMaterialCache& cache, IUniformFactory& uniforms) : m_Cache(cache), m_Uniforms(uniforms) {}

    void VisitAppearance(Appearance& appearance) override { Bind(appearance.m_Material.get()); }
    void VisitLabel(Label& label) override { Bind(label.m_Material.get()); }

private:
    void Bind(Material* material) {
        // A core without a source description has no key to look up, so the material keeps it, as
        // it does when the cache returns no core.
        if (!material || !material->m_Core || material->m_Core->m_Source.IsEmpty()) return;
        MaterialCoreResult result = m_Cache.GetMaterialCore(material->m_Core->m_Source);
        if (result.core) material->SetCore(result.core, m_Uniforms);
    }

    IMaterialCache& m_Cache;
    IUniformFactory& m_Uniforms;
};

bool IsBinarySceneName(const TDesC8& path) { return path.Length() > 4 && path.Mid(path.Length() - 4) == TDesC8(".lcb"); }

IObjectsFactory& FactoryOf(const SceneLoadContext& context) {
    static EmptyObjectsFactory none;
    return context.Factory ? *context.Factory : none;
}

// Parts of a functor text split at ':' outside (), [] and {}.
template <class F>
void ForEachPart(const TDesC8& text, F&& part) {
    int32_t depth = 0, start = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        // The three bracket kinds share one depth count, so "a:(b:c):d" gives "a", "(b:c)" and
        // "d"; a stray closer at depth 0 is ignored.
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        else if (c == ':' && depth == 0) {
            part(text.Mid(start, i - start));
            start = i + 1;
        }
    }
    part(text.Mid(start));
}

TDesC8 WithoutEnclosingParentheses(const TDesC8& text) {
    // Strips one pair at most: "((x))" gives "(x)", and a lone "(" is too short to count.
    const int32_t n = text.Length();
    return n >= 2 && text[0] == '(' && text[n - 1] == ')' ? text.Mid(1, n - 2) : text;
}

}  // namespace

namespace tm_private {

void ReadSceneFile(const TDesC8& path, const SceneLoadContext& context, GuiScene& result) {
    TMCHECKM(context.Files, "GuiScene: no file system");
    if (IsBinarySceneName(path)) {
        // A missing or empty file reads nothing: no root.
        BinaryReader reader(context.Files->OpenFileInMemory(path), FactoryOf(context), context.Variants);
        ISerializator::Serializable<GuiScene> scene(result);
        reader.Read(scene);
        return;
    }
    shared_ptr<File> file = context.Files->OpenFile(path);
    GuiXmlLoader loader(*file, context);
    // The loader's result is not needed: without a Scene element the root stays null, which is
    // what GuiScene::Load tests.
    loader.Load(result);
}

}  // namespace tm_private

// ---- Load context ----

SceneLoadContext::SceneLoadContext() = default;
SceneLoadContext::SceneLoadContext(const SceneLoadContext& other) = default;
SceneLoadContext& SceneLoadContext::operator=(const SceneLoadContext& other) = default;
SceneLoadContext::~SceneLoadContext() = default;

const Resolution& GetLoadResolution(IServiceProvider* services) {
    static const Resolution defaults;
    if (services) {
        // The application's own resolution wins over a registered Resolution, and the defaults
        // serve when there is neither. Callers get a reference, so the defaults must be static.
        if (auto* application = FindService<IGuiApplication>(services))
            return application->GetResolution();
        if (auto* resolution = FindService<Resolution>(services))
            return *resolution;
    }
    return defaults;
}

int32_t GetLoadLayoutFlags(IServiceProvider* services) {
    auto* application = FindService<IGuiApplication>(services);
    return application ? application->GetLayoutFlags() : 0;
}

// ---- GuiScene ----

GuiScene::GuiScene() = default;
GuiScene::GuiScene(const GuiScene& other) = default;
GuiScene& GuiScene::operator=(const GuiScene& other) = default;
GuiScene::GuiScene(GuiScene&& other) noexcept = default;
GuiScene& GuiScene::operator=(GuiScene&& other) noexcept = default;

GuiScene::~GuiScene() {
    // The tree goes before the configurations, whose Modify statements refer to its elements.
    m_Root = nullptr;
    m_Configurations.clear();
}

void GuiScene::Serialize(ISerializator& serializator) {
    ISerializator::SerializeObject(serializator, MakeMember(TDesC8(), m_Root, MemberFlags::ItemClassFromTag,
                                                            m_Root ? m_Root->GetClassName() : TDesC8()));
}

bool GuiScene::Load(const TDesC8& path, const SceneLoadContext& context, bool initializeNodes) {
    TMLOG(LogInfo, "GuiScene: ", path);
    try {
        const SceneLoadContext own(context);
        // Everything is read into a local scene, so a failed read or conversion leaves the present
        // tree and configurations as they were.
        GuiScene result;
        tm_private::ReadSceneFile(path, own, result);
        if (!result.m_Root) return false;

        if (own.Materials && own.Uniforms) {
            GuiMaterialLoader materials(*own.Materials, *own.Uniforms);
            result.m_Root->Accept(materials);
        }
        {
            NativeConverter converter(own.Services);
            result.m_Root->Accept(converter);
        }
        if (initializeNodes) {
            NodeInitializer initializer(own.Services);
            result.m_Root->Accept(initializer);
        }

        // Taken over before the scripts run, because RunResolutionConfigurations works on m_Root
        // and m_Configurations.
        m_Root = result.m_Root;
        m_Configurations = result.m_Configurations;
        if (!m_Configurations.empty()) RunResolutionConfigurations(own.Services);
        TMLOG(LogInfo, "GuiScene was loaded successful: ", path);
        return true;
    } catch (const Exception&) {
        // Its text was logged when it was raised.
        return false;
    } catch (const std::exception& e) {
        TMLOG(LogError, "GuiScene: ", path, ": ", e.what());
        return false;
    }
}

void GuiScene::RunResolutionConfigurations(IServiceProvider* services) {
    shared_ptr<IPermanentServiceProvider> permanent(FindService<IPermanentServiceProvider>(services));
    StaticScriptImpl engine(m_Root, std::move(permanent));
    const Resolution& resolution = GetLoadResolution(services);
    // Kept in a named local because the list below holds views, not strings.
    const CStringA joined = resolution.ModeId + "_" + resolution.DpiId.Des();
    // Runs from the single ids to the combined one, so the most specific script has the last word:
    // DpiId "b" and ModeId "a" run "b", "a", "a_b".
    for (const TDesC8& name : {resolution.DpiId.Des(), resolution.ModeId.Des(), joined.Des()})
        engine.RunStaticScript(name, m_Configurations);
}

GuiScene GuiScene::Clone(CloneController& controller) const {
    GuiScene copy;
    copy.m_Root = controller.CloneScene(m_Root);
    copy.m_Configurations = m_Configurations;
    // The copied list goes through the same controller, and after the tree, so that references
    // from statements to elements can be matched to the copies.
    controller.CloneScripts(copy.m_Configurations);
    return copy;
}

// ---- Functor references ----

Functor ResolveFunctorReference(const TDesC8& text, const weak_ptr<DataSource>& dataSources) {
    DataSource* chain = dataSources.get();
    // A "Delayed:" text goes to the chain whole, before any '?' is replaced; without a chain the
    // functor is empty.
    if (text.StartsWith("Delayed:")) return chain ? chain->GetFunctor(text) : Functor();

    // Finds the first '?' that opens an argument, at the start or after ':' or '('. A '?' inside a
    // word is plain text; with none found, the text is resolved as it is.
    int32_t mark = -1;
    for (int32_t i = 0; i < text.Length() && mark < 0; ++i)
        if (text[i] == '?' && (i == 0 || text[i - 1] == ':' || text[i - 1] == '(')) mark = i;
    if (mark < 0) return ResolveFunctor(text, chain);

    // An opening '(' belongs to the argument and is cut with it, so its pair can be removed below.
    // In "Show:(?title):x" mark is 6 and cut is 5, which leaves "Show:" as the start of the name.
    const int32_t cut = mark > 0 && text[mark - 1] == '(' ? mark - 1 : mark;
    CStringA name(text.Left(cut));
    bool first = true;
    ForEachPart(text.Mid(cut), [&](const TDesC8& raw) {
        // ForEachPart drops the ':' separators, so they are put back between parts. If the chain
        // answers "t7" for "title", the example becomes "Show:t7:x".
        if (!first) name.Append(':');
        first = false;
        const TDesC8 part = WithoutEnclosingParentheses(raw);
        if (!part.IsEmpty() && part[0] == '?') {
            CStringA id;
            // Without a chain id is empty, but its place stays, so the later arguments keep their
            // positions.
            if (chain) chain->FindStringId(WithoutEnclosingParentheses(part.Mid(1)), id);
            name.Append(id.Des());
        } else {
            name.Append(part);
        }
    });
    return ResolveFunctor(name, chain);
}

// ---- XML loader ----

GuiXmlLoader::GuiXmlLoader(File& file, const SceneLoadContext& context)
    : XmlReaderBase(file, FactoryOf(context), GetLoadResolution(context.Services).DpiId.Des(), context.Variants),
      m_Context(context),
      m_Sources(context.Sources) {}

GuiXmlLoader::~GuiXmlLoader() = default;

bool GuiXmlLoader::Load(GuiScene& scene) {
    tinyxml2::XMLElement* element = FindFirstElement("Scene");
    if (!element) return false;
    // A "LocalCss" sheet answers "$local:" names while this file (and what it
    // includes) is read; both live only as long as this load.
    shared_ptr<StyleSheet> localSheet;
    std::unique_ptr<MixDataSource> localMix;
    const char* localCss = element->Attribute("LocalCss");
    if (localCss && *localCss) {
        localSheet = shared_ptr<StyleSheet>(new StyleSheet());
        // The mix source sits in front of the old chain and replaces it in this loader's own copy
        // of the context, so the caller's context is not changed. A sheet that fails to load is
        // left out and reading goes on.
        if (localSheet->Load(m_Context, TDesC8(localCss), false)) {
            localMix = std::make_unique<MixDataSource>("$local", weak_ptr<DataSource>(localSheet.get()), m_Sources);
            m_Sources = weak_ptr<DataSource>(localMix.get());
            m_Context.Sources = m_Sources;
        }
    }

    // Built after the local sheet is linked, since it takes m_Sources as it is now.
    GuiConversionState state(m_Context.Services, m_Sources);
    GuiXmlCursor cursor(*this, element, state, *this);
    m_RootSlot = &scene.m_Root;
    scene.Serialize(cursor);
    // Called once the whole tree is read, so references can reach elements that come later in the
    // file.
    cursor.ResolveReferences();

    for (tinyxml2::XMLElement* child = element->FirstChildElement("Configuration"); child;
         child = child->NextSiblingElement("Configuration")) {
        // Read (and its problems logged) before an unnamed one is dropped.
        shared_ptr<scripts::Script> script = ReadConfiguration(child);
        const char* name = child->Attribute("Name");
        if (!name || !*name || script->m_Statements.empty()) continue;
        script->m_Name = name;
        scripts::MergeScript(script, m_Configurations);
    }
    scene.m_Configurations = m_Configurations;
    return true;
}

shared_ptr<scripts::Script> GuiXmlLoader::ReadConfiguration(tinyxml2::XMLElement* element) {
    // The script is never null, which Load relies on; it may be empty, and child elements other
    // than Modify and Call are skipped.
    shared_ptr<scripts::Script> script(new scripts::Script());
    for (tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const TDesC8 name(child->Name());
        if (name == TDesC8("Modify")) {
            ReadConfigurationModify(child, *script);
        } else if (name == TDesC8("Call")) {
            ReadConfigurationCall(child, *script);
        }
    }
    return script;
}

void GuiXmlLoader::ReadConfigurationModify(tinyxml2::XMLElement* element, scripts::Script& script) {
    const char* elementName = element->Attribute("Element");
    if (!elementName || !*elementName) {
        TMLOG(LogError, "Invalid format of Modify");
        return;
    }
    // The element is looked up now, not when the script runs, so the tree must already be read.
    const shared_ptr<BaseSGElement> target = m_RootSlot ? FindElementByName(*m_RootSlot, elementName) : nullptr;
    if (!target) {
        TMLOG(LogError, "Element of scene not found: ", elementName);
        return;
    }
    const auto append = [&](const TDesC8& variable, const TDesC8& value) {
        shared_ptr<scripts::Modify> modify(new scripts::Modify());
        modify->m_ElementRef = target;
        modify->m_Variable = variable;
        modify->m_Value = value;
        script.m_Statements.push_back(modify);
    };
    // First form: one Variable with its Value. An empty Value is refused here, while the two forms
    // below pass empty attributes on.
    const char* variable = element->Attribute("Variable");
    if (variable && *variable) {
        const char* value = element->Attribute("Value");
        if (!value || !*value) {
            TMLOG(LogError, "Value '", "' not found for: ", elementName);
            return;
        }
        append(variable, value);
        return;
    }
    // Second form: each remaining attribute is a property of the named object, so Object="b" with
    // x="1" y="2" gives "b:x" = 1 and "b:y" = 2.
    if (const char* object = element->Attribute("Object")) {
        for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr; attr = attr->Next()) {
            const TDesC8 name(attr->Name());
            if (name == TDesC8("Element") || name == TDesC8("Object")) continue;
            append(CStringA(object) + ":" + TDesC8(attr->Name()), attr->Value());
        }
        return;
    }
    // Third form: the attributes after Element are variables themselves. Element must come first,
    // because the loop starts at the second attribute and would otherwise take it for a variable.
    const tinyxml2::XMLAttribute* attr = element->FirstAttribute();
    TMCHECKM(TDesC8(attr->Name()) == TDesC8("Element"), "IsEqual( attr->NameExtended(), _L8( \"Element\" ) )");
    for (attr = attr->Next(); attr; attr = attr->Next()) append(attr->Name(), attr->Value());
}

void GuiXmlLoader::ReadConfigurationCall(tinyxml2::XMLElement* element, scripts::Script& script) {
    const char* text = element->Attribute("Functor");
    if (!text || !*text) return;
    // Resolved while m_Sources still includes the local sheet, so the functor text may use its
    // names; a text that does not resolve adds no call.
    Functor functor = ResolveFunctorReference(text, m_Sources);
    if (!functor) {
        TMLOG(LogError, "Function not found: ", text);
        return;
    }
    shared_ptr<scripts::Call> call(new scripts::Call());
    call->m_StaticFunctor = std::move(functor);
    script.m_Statements.push_back(call);
}

bool GuiXmlLoader::CreateObject(GuiXmlCursor& cursor, const TDesC8& className, ISerializator::ObjectHolder& holder) {
    // Exact names only; any other goes to the object factory.
    if (className == TDesC8("Include")) {
        ProcessInclude(cursor, holder);
        return true;
    }
    if (className == TDesC8("DataSource")) {
        ProcessDataSource(cursor, holder);
        return true;
    }
    return BuildShape(cursor, className, holder);
}

void GuiXmlLoader::ResolveFunctorMember(const TDesC8& text, Functor& functor) {
    functor = ResolveFunctorReference(text, m_Sources);
}

IMaterialCache* GuiXmlLoader::ServiceMaterials() {
    // The flag is separate from the pointer so that a search that found nothing is not repeated
    // for each material.
    if (!m_ServiceMaterialsAsked && m_Context.Services)
        m_ServiceMaterials = FindService<IMaterialCache>(m_Context.Services);
    m_ServiceMaterialsAsked = true;
    return m_ServiceMaterials;
}

void GuiXmlLoader::ReadTextObject(const TDesC8& text, IStringMappedObject& holder) {
    // The cache is looked up only for a Material. It comes from the services alone, whereas
    // ResolveMaterialMember tries the context's cache first.
    const TypeDesc* type = holder.GetType();
    tm::ReadTextObject(text, holder, m_Context.Services, m_Sources,
                       type == TypeOf<Material>() ? ServiceMaterials() : nullptr);
}

void ReadTextObject(const TDesC8& text, IStringMappedObject& holder, IServiceProvider* services,
                    const weak_ptr<DataSource>& sources, IMaterialCache* materials) {
    const TypeDesc* type = holder.GetType();
    if (type == TypeOf<Font>()) {
        // Without a chain, or a cache in the Material case, the holder is not touched, so the
        // member keeps its object.
        if (DataSource* chain = sources.get())
            holder.Set(chain->GetObject(text, services, TypeOf<shared_ptr<Font>>()));
    } else if (type == TypeOf<Material>()) {
        if (materials) holder.Set(materials->GetMaterial(text));
    } else if (type == TypeOf<MenuNavigation>()) {
        if (auto* navigation = static_cast<MenuNavigation*>(holder.GetValueAddress())) navigation->Parse(text);
    } else if (type == TypeOf<VolumeBox>()) {
        auto* box = static_cast<VolumeBox*>(holder.GetValueAddress());
        if (!box) return;
        const bool scaled = !text.IsEmpty() && (text[0] == 'S' || text[0] == 's');
        if (!scaled) {
            VolumeBox::Parse(text, *box);
            return;
        }
        // A parse that leaves the box unchanged keeps the marker: nothing to scale.
        VolumeBox read;
        read.MinX.Type = -1;
        VolumeBox::Parse(text.Mid(1), read);
        if (read.MinX.Type == -1) return;
        const Resolution& resolution = GetLoadResolution(services);
        auto scale = [&](VolumeValue& v, float factor) {
            // Values of Type 1 stay as written, and a zero would scale to zero anyway.
            if (v.Value == 0.0f || v.Type == 1) return;
            v.Value = ScaleByForm(v.Value, factor, text[0]);
        };
        scale(read.MinX, resolution.ScaleFactor.x);
        scale(read.MaxX, resolution.ScaleFactor.x);
        scale(read.MinY, resolution.ScaleFactor.y);
        scale(read.MaxY, resolution.ScaleFactor.y);
        *box = read;
    } else if (type == TypeOf<VolumeAlign>()) {
        if (auto* align = static_cast<VolumeAlign*>(holder.GetValueAddress()))
            VolumeAlign::Parse(text, (GetLoadLayoutFlags(services) & 1) != 0, *align);
    }
    // Other types written as a text stay unchanged.
}

void GuiXmlLoader::ResolveMaterialMember(const TDesC8& text, IStringMappedObject& holder) {
    // The context's cache, else the one the services offer.
    IMaterialCache* cache = m_Context.Materials ? m_Context.Materials.get() : ServiceMaterials();
    if (cache) holder.Set(cache->GetMaterial(text));
}

IUniformFactory& GuiXmlLoader::Uniforms() {
    // A static fallback lets a reference be returned that outlives the loader.
    static DefaultUniformFactory fallback;
    return m_Context.Uniforms ? *m_Context.Uniforms : fallback;
}

}  // namespace mirel::tm
