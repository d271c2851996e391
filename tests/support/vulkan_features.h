#pragma once
// The device features the judge requires, written out once for the tests apart from the
// product's own list (TERVASK_VULKAN_FEATURES), so that a wrong row there (a missing feature,
// a name bound to another field) shows as a difference in the collector's and the judge's
// tests.

#include "vulkan/vulkan_record.h"

struct ExpectedVulkanFeature {
    const char* name;
    bool VulkanDeviceRecord::*field;
};

inline constexpr ExpectedVulkanFeature ExpectedVulkanFeatures[] = {
    {"descriptorBindingPartiallyBound", &VulkanDeviceRecord::descriptorBindingPartiallyBound},
    {"descriptorBindingVariableDescriptorCount", &VulkanDeviceRecord::descriptorBindingVariableDescriptorCount},
    {"descriptorBindingSampledImageUpdateAfterBind", &VulkanDeviceRecord::descriptorBindingSampledImageUpdateAfterBind},
    {"separateDepthStencilLayouts", &VulkanDeviceRecord::separateDepthStencilLayouts},
    {"shaderSampledImageArrayNonUniformIndexing", &VulkanDeviceRecord::shaderSampledImageArrayNonUniformIndexing},
    {"descriptorIndexing", &VulkanDeviceRecord::descriptorIndexing},
    {"multiview", &VulkanDeviceRecord::multiview},
    {"shaderDrawParameters", &VulkanDeviceRecord::shaderDrawParameters},
    {"fillModeNonSolid", &VulkanDeviceRecord::fillModeNonSolid},
    {"shaderFloat64", &VulkanDeviceRecord::shaderFloat64},
    {"logicOp", &VulkanDeviceRecord::logicOp},
    {"geometryShader", &VulkanDeviceRecord::geometryShader},
    {"tessellationShader", &VulkanDeviceRecord::tessellationShader},
    {"shaderTessellationAndGeometryPointSize", &VulkanDeviceRecord::shaderTessellationAndGeometryPointSize},
    {"shaderSampledImageArrayDynamicIndexing", &VulkanDeviceRecord::shaderSampledImageArrayDynamicIndexing},
    {"imageCubeArray", &VulkanDeviceRecord::imageCubeArray},
    {"sampleRateShading", &VulkanDeviceRecord::sampleRateShading},
    {"samplerAnisotropy", &VulkanDeviceRecord::samplerAnisotropy},
    {"fragmentStoresAndAtomics", &VulkanDeviceRecord::fragmentStoresAndAtomics},
    {"dualSrcBlend", &VulkanDeviceRecord::dualSrcBlend},
    {"multiDrawIndirect", &VulkanDeviceRecord::multiDrawIndirect},
    {"wideLines", &VulkanDeviceRecord::wideLines},
    {"independentBlend", &VulkanDeviceRecord::independentBlend},
    {"vertexPipelineStoresAndAtomics", &VulkanDeviceRecord::vertexPipelineStoresAndAtomics},
    {"drawIndirectFirstInstance", &VulkanDeviceRecord::drawIndirectFirstInstance},
    {"extendedDynamicState", &VulkanDeviceRecord::extendedDynamicState},
};
