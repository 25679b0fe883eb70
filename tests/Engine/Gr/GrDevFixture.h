// Device tests run against the recording fake back end; devices made through Create are
// closed after the test, and the module is reset (default interface probed again).
#pragma once

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "fakes/FakeGrBackEnd.h"

#include <gtest/gtest.h>

#include <vector>

class GrDevTest : public ::testing::Test {
protected:
    void SetUp() override { GrDevShutdown(); }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleClose(device);
        m_devices.clear();
        GrDevShutdown();
    }

    HGrDevice Create(uint32_t interfaceId = GR_INTERFACE_GLES3, uint32_t adapter = 0,
                     HGrDevice templateDevice = nullptr) {
        HGrDevice device = GrDeviceCreate(interfaceId, adapter, templateDevice);
        if (device)
            m_devices.push_back(device);
        return device;
    }
    void Close(HGrDevice device) {
        std::erase(m_devices, device);
        HandleClose(device);
    }
    static uint32_t IdOf(HGrDevice device) { return GrDevFromHandle(device)->m_id; }

    CFakeGrBackEnd m_fake;
    std::vector<HGrDevice> m_devices;
};
