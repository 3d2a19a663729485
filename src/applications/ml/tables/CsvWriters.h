#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// Plain comma-separated writers of matrices and value lists. Every number is
// written in fixed notation with six decimals in the C notation, no header,
// "\n" line ends. Each writer creates or replaces the file whole
// (orvel::writeWholeFile): when not every byte reached it the file is as it
// was and std::runtime_error names it.

// One line per matrix row, values separated by ",", every line ended by "\n".
void writeMatrixCSV(const itk::VariableSizeMatrix<double>& matrix, std::string fileName);
// The text writeMatrixCSV writes, for callers that must know the whole file was written.
std::string matrixCSVText(const itk::VariableSizeMatrix<double>& matrix);

// asColumn false: "v0,v1,...,vn,\n" (every value followed by ",", one line end).
// asColumn true: "v0,\nv1,\n...,vn," (one value and its "," per line, no line
// end after the last value).
// Kept for programs outside Tevra that link this library.
void writeValuesCSV(const itk::VariableLengthVector<double>& values, std::string fileName, bool asColumn);

// "i0,i1,...,in,\n": every value in decimal followed by ",", one line end.
void writeValuesCSV(const std::vector<int>& values, std::string fileName);
