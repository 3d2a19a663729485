/*
 * Builds and destroys the atlas object; its members keep their defaults.
 */
#include "PopulationAtlases.h"

PopulationAtlases::PopulationAtlases() {}

PopulationAtlases::~PopulationAtlases() = default;
