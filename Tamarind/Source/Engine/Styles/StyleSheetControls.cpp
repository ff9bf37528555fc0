/*
 * Defines the scene nodes that carry style values and loads a style file by reading it as an
 * ordinary scene. StyleSheet::Load puts a StyleSheetFactory in front of the caller's factory so
 * that the control tags are known, then sorts the children of the root group into the sheet's
 * tables by exact type. Scripted functors share one runtime for the sheet, created when first
 * needed. Repeated loads add to the same tables, and a later entry normally replaces an earlier
 * one of the same name.
 */
#include "Engine/Styles/StyleSheetControls.h"

#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Templates/Generator.h"
#include "FIO/VFS.h"
#include "SceneGraph/Group.h"

#include <utility>

namespace mirel::tm {

const TypeDesc* ColorControl::GetType() const { return TypeOf<ColorControl>(); }
shared_ptr<BaseSGElement> ColorControl::Copy() { return shared_ptr<BaseSGElement>(new ColorControl(*this)); }

const TypeDesc* GlobalColorControl::GetType() const { return TypeOf<GlobalColorControl>(); }
shared_ptr<BaseSGElement> GlobalColorControl::Copy() {
    return shared_ptr<BaseSGElement>(new GlobalColorControl(*this));
}

const TypeDesc* FontControl::GetType() const { return TypeOf<FontControl>(); }

void FontControl::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    // The wrapper stands between the font pointer and the attribute, which holds a string rather
    // than the font itself.
    TStringMappedObjectRef<Font> font(m_Font);
    serializator.Process(MakeMember("Font", font, MemberFlags::Attribute));
}

shared_ptr<BaseSGElement> FontControl::Copy() { return shared_ptr<BaseSGElement>(new FontControl(*this)); }

// Copies only the name and statements of the script and leaves its other state freshly
// constructed, so a copy does not take over anything else the source script holds.
FunctorControl::FunctorControl(const FunctorControl& other)
    : BaseSGElement(other), m_Functor(other.m_Functor), m_Script() {
    m_Script.m_Name = other.m_Script.m_Name;
    m_Script.m_Statements = other.m_Script.m_Statements;
}

const TypeDesc* FunctorControl::GetType() const { return TypeOf<FunctorControl>(); }

// A control can name a ready functor in "Func" or carry script statements; StyleSheet::Load
// prefers the functor when both are given.
void FunctorControl::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    serializator.Process(MakeMember("Func", m_Functor, MemberFlags::Attribute));
    m_Script.Serialize(serializator);
}

shared_ptr<BaseSGElement> FunctorControl::Copy() { return shared_ptr<BaseSGElement>(new FunctorControl(*this)); }

const TypeDesc* DataProviderSource::GetType() const { return TypeOf<DataProviderSource>(); }

void DataProviderSource::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    // The member has no name because the provider's class is taken from the element's tag. The
    // class name is supplied from the current provider, or empty when there is none.
    ISerializator::SerializeObject(
        serializator, MakeMember(TDesC8(), m_Provider, MemberFlags::ItemClassFromTag,
                                 m_Provider ? m_Provider->GetClassName() : TDesC8()));
}

shared_ptr<BaseSGElement> DataProviderSource::Copy() {
    return shared_ptr<BaseSGElement>(new DataProviderSource(*this));
}

namespace {

template <class C>
shared_ptr<Referenced> Make() {
    // The inner cast makes the compiler reject any class that does not derive from BaseSGElement.
    return shared_ptr<Referenced>(static_cast<BaseSGElement*>(new C()));
}

struct ControlClass {
    const char* name;
    shared_ptr<Referenced> (*make)();
};

// Tags are matched exactly against these names. A new control also needs a branch in
// StyleSheet::Load, or it ends up among the plain elements there.
constexpr ControlClass kControls[] = {
    {"ColorControl", &Make<ColorControl>},       {"StringIdControl", &Make<StringIdControl>},
    {"StringControl", &Make<StringControl>},     {"FontControl", &Make<FontControl>},
    {"FunctorControl", &Make<FunctorControl>},   {"DataProviderSource", &Make<DataProviderSource>},
    {"IntControl", &Make<IntControl>},           {"RealControl", &Make<RealControl>},
    {"Vec2Control", &Make<Vec2Control>},         {"Vec3Control", &Make<Vec3Control>},
    {"RectControl", &Make<RectControl>},         {"MatrixControl", &Make<MatrixControl>},
    {"GlobalColorControl", &Make<GlobalColorControl>},
};

// Stores the value and reports true only on an exact type match, so Load can chain calls with ||
// and stop at the first that fits. An existing entry of the same name is overwritten.
template <class C, class V>
bool Take(BaseSGElement& child, const TypeDesc* type, StyleSheet::Table<V>& table) {
    if (type != TypeOf<C>()) return false;
    table[child.m_Name] = static_cast<C&>(child).m_Value;
    return true;
}

// A weak reference to a service provider that can be referenced weakly (a
// behaviour, or any weakly referenced object); empty for any other.
weak_ptr<IServiceProvider> WeakServices(IServiceProvider* services) {
    if (!services) return nullptr;
    if (auto* behavior = dynamic_cast<Behavior*>(services)) return behavior->GetWeakServiceProvider();
    // The weak pointer addresses the provider interface but follows the lifetime of the object
    // through its own self holder.
    if (auto* weakable = dynamic_cast<WeakReferenced*>(services))
        return weak_ptr<IServiceProvider>(services, weakable->GetWeakSelfHolder());
    return nullptr;
}

// The services of a sheet's script runtime: those of the load while they
// live, else those of the running application, looked up when a script runs
// (a sheet's scripts are called long after its load).
class SheetScriptServices final : public IPermanentServiceProvider {
public:
    explicit SheetScriptServices(weak_ptr<IServiceProvider> load) : m_Load(std::move(load)) {}

    void* GetService(const TypeDesc* type) override {
        // While the load's provider lives its answer is final, even a null one; the application is
        // asked only after that provider is gone.
        if (IServiceProvider* load = m_Load.get()) return load->GetService(type);
        IServiceProvider* application = GetApplicationServiceProvider();
        return application ? application->GetService(type) : nullptr;
    }

private:
    weak_ptr<IServiceProvider> m_Load;
};

}  // namespace

// Handles the control tags only where a scene element is expected, and passes any other request to
// the wrapped factory. With no match and no wrapped factory, object stays as it was.
void StyleSheetFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) {
    if (baseType == TypeOf<shared_ptr<BaseSGElement>>() || baseType == TypeOf<BaseSGElement>()) {
        for (const ControlClass& control : kControls) {
            if (className == TDesC8(control.name)) {
                object = control.make();
                return;
            }
        }
    }
    if (m_Wrapped) m_Wrapped->Create(object, className, baseType);
}

// Returns false before touching any table if the file is missing, fails to load or has a root that
// is not exactly a Group. After that it returns true, even if single entries were dropped.
bool StyleSheet::Load(const SceneLoadContext& context, const TDesC8& path, bool testExists) {
    if (testExists && (!context.Files || !context.Files->Exists(path))) return false;
    StyleSheetFactory factory(context.Factory);
    // The caller's context is copied because its factory is replaced by a local one, which must
    // not be used after this call returns.
    SceneLoadContext own(context);
    own.Factory = &factory;
    GuiScene scene;
    if (!scene.Load(path, own, false)) return false;
    if (!scene.m_Root || scene.m_Root->GetType() != TypeOf<Group>()) return false;

    for (const shared_ptr<BaseSGElement>& child : static_cast<Group&>(*scene.m_Root).m_Children) {
        if (!child) continue;
        BaseSGElement& element = *child;
        const TypeDesc* type = element.GetType();
        const CStringA& name = element.m_Name;
        if (Take<ColorControl>(element, type, m_Colors) || Take<StringIdControl>(element, type, m_StringIds) ||
            Take<StringControl>(element, type, m_Strings) || Take<IntControl>(element, type, m_Ints) ||
            Take<RealControl>(element, type, m_Reals) || Take<Vec2Control>(element, type, m_Vec2s) ||
            Take<Vec3Control>(element, type, m_Vec3s) || Take<RectControl>(element, type, m_Rects) ||
            Take<MatrixControl>(element, type, m_Matrices))
            continue;
        if (type == TypeOf<FontControl>()) {
            m_Fonts[name] = static_cast<FontControl&>(element).m_Font;
        } else if (type == TypeOf<FunctorControl>()) {
            FunctorControl& control = static_cast<FunctorControl&>(element);
            if (control.m_Functor) {
                m_Functors[name] = control.m_Functor;
                continue;
            }
            // The runtime is kept for later loads too, so it holds the services of whichever load
            // first needed a script.
            if (!m_Script) {
                m_Script = shared_ptr<ScriptImpl>(new ScriptImpl(
                    nullptr, shared_ptr<IPermanentServiceProvider>(new SheetScriptServices(WeakServices(context.Services)))));
            }
            Functor functor;
            m_Script->MakeFunctor(functor, control.m_Script);
            // If no functor could be made, an earlier one of the same name stays in place.
            if (functor) m_Functors[name] = functor;
        } else if (type == TypeOf<Generator>()) {
            static_cast<Generator&>(element).Start(context.Services);
            // The table keeps its own share of the node, since the local scene is destroyed when
            // Load returns.
            m_Generators[name] = child;
        } else if (type == TypeOf<DataProviderSource>()) {
            m_Items[name] = static_cast<DataProviderSource&>(element).m_Provider;
        } else if (type == TypeOf<GlobalColorControl>()) {
            // Each load makes a new source, so anyone holding the source from an earlier load
            // keeps the old colour.
            m_GlobalColors[name] = shared_ptr<IUniformSource<Color>>(
                new GlobalUniform<Color>(static_cast<GlobalColorControl&>(element).m_Value));
        } else {
            // Any remaining type is kept as a template, which GetObject clones on request.
            m_Elements[name] = child;
        }
    }
    return true;
}

}  // namespace mirel::tm
