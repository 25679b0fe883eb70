// Post-processing tests on the OpenGL ES 3 device: screen quads of one colour each, and the
// post-processing chain switched off and at rest after each test.
#pragma once

#include "Engine/Gr/Gles3/GlTestDevice.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"

#include <vector>

class GlPostFixture : public GlTestDevice {
protected:
    void TearDown() override {
        for (HGrModel model : m_models)
            HandleClose(model);
        m_models.clear();
        PostProcDisable();
        IPostProcRestSprings();
        GlTestDevice::TearDown();
    }

    // A quad of one colour over (x0, y0)-(x1, y1) in fractions of the screen.
    HGrModel Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const float screen[4] = {0, 0, 1, 1};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1);
        HGrMaterial material = GrMaterialCreateSolidEx(colour, GR_MATERIAL_DISABLE_CULLING, 0);
        const float rect[4] = {x0, y0, x1, y1};
        HGrModel model = GrBuildModelRect(rect, 0.5f, 1, material);
        HandleClose(material);
        GrModelCaptureFrustum(model);
        GrModelSetWorldTransform(model, 0);
        m_models.push_back(model);
        return model;
    }

    std::vector<HGrModel> m_models;
};
