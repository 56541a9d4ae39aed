// Which identifiers an interface answers to: its own and those of the interfaces it extends.
#ifndef TARNELO_PLATFORM_INTERFACE_TRAITS_H
#define TARNELO_PLATFORM_INTERFACE_TRAITS_H

#include <dshow.h>
#include <olectl.h>
#include <qedit.h>

namespace tarnelo {

// Declared but never defined, so using an interface that has no specialization below fails to
// compile instead of matching nothing.
template <class I>
struct InterfaceTraits;

// Ends every chain: each interface's matches recurses through its Base until it reaches IUnknown.
template <>
struct InterfaceTraits<IUnknown> {
    static const IID& iid() { return IID_IUnknown; }
    static bool matches(REFIID riid) { return riid == IID_IUnknown; }
};

// Declares interface I with identifier Id, extending Base.
#define TARNELO_INTERFACE(I, Id, Base)                                                                  \
    template <>                                                                                         \
    struct InterfaceTraits<I> {                                                                         \
        static const IID& iid() { return Id; }                                                          \
        static bool matches(REFIID riid) { return riid == Id || InterfaceTraits<Base>::matches(riid); } \
    }

// iid() gives the identifier that ComPtr::as asks for. matches decides whether
// ComObject::LookupInterface hands out this interface for an identifier, so each Base listed here
// must be one the C++ interface actually derives from.
TARNELO_INTERFACE(IClassFactory, IID_IClassFactory, IUnknown);
TARNELO_INTERFACE(IPersist, IID_IPersist, IUnknown);
TARNELO_INTERFACE(IDispatch, IID_IDispatch, IUnknown);
// IMoniker answers to IID_IMoniker, IID_IPersist and IID_IUnknown, so a query for IPersist also
// finds a moniker object.
TARNELO_INTERFACE(IMoniker, IID_IMoniker, IPersist);
TARNELO_INTERFACE(IEnumMoniker, IID_IEnumMoniker, IUnknown);
TARNELO_INTERFACE(IPropertyBag, IID_IPropertyBag, IUnknown);
TARNELO_INTERFACE(ISpecifyPropertyPages, IID_ISpecifyPropertyPages, IUnknown);
TARNELO_INTERFACE(IPropertyPage, IID_IPropertyPage, IUnknown);
TARNELO_INTERFACE(IPropertyPageSite, IID_IPropertyPageSite, IUnknown);
TARNELO_INTERFACE(ICreateDevEnum, IID_ICreateDevEnum, IUnknown);
TARNELO_INTERFACE(IReferenceClock, IID_IReferenceClock, IUnknown);
TARNELO_INTERFACE(IMediaFilter, IID_IMediaFilter, IPersist);
// Three levels deep: a query for IID_IBaseFilter, IID_IMediaFilter, IID_IPersist or IID_IUnknown
// on a filter returns the same IBaseFilter pointer.
TARNELO_INTERFACE(IBaseFilter, IID_IBaseFilter, IMediaFilter);
TARNELO_INTERFACE(IPin, IID_IPin, IUnknown);
TARNELO_INTERFACE(IEnumPins, IID_IEnumPins, IUnknown);
TARNELO_INTERFACE(IEnumMediaTypes, IID_IEnumMediaTypes, IUnknown);
TARNELO_INTERFACE(IEnumFilters, IID_IEnumFilters, IUnknown);
TARNELO_INTERFACE(IFilterGraph, IID_IFilterGraph, IUnknown);
// A graph queried for IFilterGraph gets its IGraphBuilder pointer, since IGraphBuilder extends it.
TARNELO_INTERFACE(IGraphBuilder, IID_IGraphBuilder, IFilterGraph);
TARNELO_INTERFACE(ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2, IUnknown);
TARNELO_INTERFACE(IMediaControl, IID_IMediaControl, IUnknown);
TARNELO_INTERFACE(IMediaEvent, IID_IMediaEvent, IDispatch);
// IMediaEventEx matches IMediaEvent and IDispatch as well. When an object lists several
// interfaces, LookupInterface returns the first listed one that matches.
TARNELO_INTERFACE(IMediaEventEx, IID_IMediaEventEx, IMediaEvent);
TARNELO_INTERFACE(IMediaEventSink, IID_IMediaEventSink, IUnknown);
TARNELO_INTERFACE(IVideoWindow, IID_IVideoWindow, IUnknown);
TARNELO_INTERFACE(IAMStreamConfig, IID_IAMStreamConfig, IUnknown);
TARNELO_INTERFACE(IAMVideoProcAmp, IID_IAMVideoProcAmp, IUnknown);
TARNELO_INTERFACE(IAMCameraControl, IID_IAMCameraControl, IUnknown);
TARNELO_INTERFACE(IAMStreamControl, IID_IAMStreamControl, IUnknown);
TARNELO_INTERFACE(IAMFilterMiscFlags, IID_IAMFilterMiscFlags, IUnknown);
TARNELO_INTERFACE(IKsPropertySet, IID_IKsPropertySet, IUnknown);
TARNELO_INTERFACE(IFileSinkFilter, IID_IFileSinkFilter, IUnknown);
// Interfaces declared with IUnknown as Base answer only to their own identifier and IID_IUnknown.
TARNELO_INTERFACE(IMediaSample, IID_IMediaSample, IUnknown);
TARNELO_INTERFACE(IMemAllocator, IID_IMemAllocator, IUnknown);
TARNELO_INTERFACE(IMemInputPin, IID_IMemInputPin, IUnknown);
TARNELO_INTERFACE(ISampleGrabber, IID_ISampleGrabber, IUnknown);
TARNELO_INTERFACE(ISampleGrabberCB, IID_ISampleGrabberCB, IUnknown);

}  // namespace tarnelo

#endif
