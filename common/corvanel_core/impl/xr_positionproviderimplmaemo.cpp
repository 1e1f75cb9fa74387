/*
 * Makes the position producers for simulated or real use and hands each to the inherited provider.
 */
#include "common/corvanel_core/impl/xr_positionproviderimplmaemo.h"

#include <memory>

#include "common/corvanel_core/impl/xr_fakepositionproducer.h"
#include "common/corvanel_core/impl/xr_gpsdpositionproducerimpl.h"
#include "common/corvanel_core/impl/xr_wifipositionproducerwpsapi.h"

void XrPositionProviderImplMaemo::create_producers(XrFsm* fsm, XrEventloopBase* loop, bool simulate)
{
    if (simulate) {
        // The provider takes the producer.
        add_producer(std::make_unique<XrFakePositionProducer>(loop).release(), XrString("Fake"));
    } else {
        // create may give null; that producer is then left out and the list is shorter.
        if (XrPositionProducer* gpsd = XrGpsdPositionProducerImpl::create(fsm, loop))
            add_producer(gpsd, XrString("GPSD"));
        if (XrPositionProducer* wifi = XrWifiPositionProducerWpsApi::create(fsm, loop))
            add_producer(wifi, XrString("Wifi"));
    }
    // Last, so that initialize() finds the list complete.
    initialize();
}
