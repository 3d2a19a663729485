#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

// The download address of an application's pretrained model in the links
// file ("inputs", key, "Model"); empty when the file does not name one.
std::string pretrainedModelLink(const YAML::Node& links, const char* key);
