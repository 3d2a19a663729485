#pragma once

// A class without data whose instances the main window and the recurrence
// trainer hold for their image operations (denoising, bias-field correction,
// registration, masks from voxel indices), which are templates over the image
// type added where they are used.
class PreprocessingPipelineClass
{
};
