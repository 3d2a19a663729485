// The tensor fits for masks of unsigned char pixels (one file per mask type keeps the
// compile units small enough to build in parallel).
#include "DiffusionDerivatives.hxx"

template std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType<unsigned char>(const std::string&, const std::string&, const std::string&,
                                                         const std::string&);
