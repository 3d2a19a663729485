// The tensor fits for masks of short pixels (one file per mask type keeps the
// compile units small enough to build in parallel).
#include "DiffusionDerivatives.hxx"

template std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType<short>(const std::string&, const std::string&, const std::string&,
                                                 const std::string&);
