// A position provider for tests of the application object and benchmarks:
// connected until it is told to disconnect; counts disconnects and
// connection checks.
#pragma once

#include "common/corvanel_core/interfaces/xr_positionprovider.h"

class XrTestPosition : public XrPositionProvider {
public:
    void initialize() override {}
    void connect() override { connected = true; }
    void check_connection() override { ++checks; }
    void disconnect() override
    {
        ++disconnects;
        connected = false;
    }
    bool is_connected() override { return connected; }
    bool is_active() override { return true; }
    XrPositionInfo& get_position_info() override { return info; }
    void set_connect_enabled(bool) override {}
    bool is_connect_enabled() override { return true; }
    const XrArray<XrPositionProducer*>& get_position_producers() override { return producers; }
    XrString get_position_producer_name(const XrPositionProducer*) const override { return XrString(L""); }

    XrPositionInfo info;
    XrArray<XrPositionProducer*> producers{1};
    bool connected = true;
    int checks = 0;
    int disconnects = 0;
};
