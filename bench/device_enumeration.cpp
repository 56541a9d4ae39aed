// Enumerating a category and reading each device's friendly name, as discovery does at start-up, and the
// code-page conversion of one name: both run once per start, so they only need to stay far below a frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <windows.h>

#include "com/com_object.h"
#include "dshow/device_registry.h"
#include "testing/fake_moniker.h"

#include "registered_main.h"

namespace {

// Each run builds range(0) fake devices named "Camera A", "Camera B" and so on; i % 26 wraps the
// letter, so with 64 devices device 26 is again "Camera A" and names repeat.
void BM_EnumerateAndReadNames(benchmark::State& state) {
    std::vector<tarnelo::MonikerFactory> devices;
    for (int i = 0; i < state.range(0); ++i) {
        tarnelo::testing::FakeDevice device;
        device.name = u"Camera " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
        devices.push_back(tarnelo::testing::MakeFakeDevice(device));
    }
    // The category object is created before the enumerator and stays in scope through the timed
    // loop, so every enumeration below sees these fake devices.
    tarnelo::ScopedDeviceCategory category(CLSID_VideoInputDeviceCategory, devices);
    tarnelo::ComPtr<ICreateDevEnum> enumerator;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, enumerator.put_void());
    for (auto _ : state) {
        tarnelo::ComPtr<IEnumMoniker> monikers;
        enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0);
        tarnelo::ComPtr<IMoniker> moniker;
        // Next with a count of 1 returns S_OK for each moniker and S_FALSE once the list is done,
        // which ends the loop.
        while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
            tarnelo::ComPtr<IPropertyBag> bag;
            moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void());
            VARIANT name;
            VariantInit(&name);
            bag->Read(u"FriendlyName", &name, nullptr);
            char narrow[256];
            // A length of -1 converts up to and including the terminator; CP_ACP is the process's
            // ANSI code page.
            WideCharToMultiByte(CP_ACP, 0, name.bstrVal, -1, narrow, sizeof narrow, nullptr, nullptr);
            benchmark::DoNotOptimize(narrow);
            // VariantClear frees the BSTR that Read put into name; without it each pass would keep
            // one string per device.
            VariantClear(&name);
        }
    }
    // Items are iterations times devices, so the per-item rate is the cost of reading one device.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnumerateAndReadNames)->Arg(1)->Arg(8)->Arg(64);

void BM_WideToAnsiName(benchmark::State& state) {
    const WCHAR* name = u"KRV-M482CAM";
    char narrow[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr));
        // ClobberMemory makes the writes into narrow observable, so the conversion is not dropped
        // from the loop.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WideToAnsiName);

}  // namespace

int main(int argc, char** argv) { return tarnelo::RunRegisteredBenchmarks(argc, argv); }
