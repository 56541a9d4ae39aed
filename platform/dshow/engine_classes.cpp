/*
 * Registers the engine's COM classes; each creation makes a new object and returns the asked
 * interface, failing as its QueryInterface does.
 */
#include "dshow/engine_classes.h"

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/graph/filter_graph.h"

namespace tarnelo {

namespace {
template <class T>
void Register(REFCLSID clsid) {
    RegisterComClass(clsid, [](REFIID riid, void** ppv) {
        ComPtr<T> object = MakeComObject<T>();
        return object->QueryInterface(riid, ppv);
    });
}
}  // namespace

void RegisterEngineClasses() {
    Register<FilterGraph>(CLSID_FilterGraph);
}

}  // namespace tarnelo
