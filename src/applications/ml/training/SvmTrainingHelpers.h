#pragma once

#include <itkVariableSizeMatrix.h>

#include <cstddef>
#include <string>
#include <vector>

// Trains one two-class C-SVM with fixed settings (C 1, gamma 0.01; kernel RBF
// when kernelSelector is 1, linear otherwise) on a matrix whose last column
// holds the class labels (rounded to integers), and saves it to modelPath as
// an OpenCV model file. Returns one entry per row: with the RBF kernel the
// row's decision value, otherwise 0. Throws std::runtime_error when the SVM
// does not train (nothing is saved then) or when not every byte of the
// model reached its file (the file is then as it was). The flag is not used.
std::vector<double> trainOpenCVSVM(const itk::VariableSizeMatrix<double>& trainingData, std::string modelPath,
                                   bool flag, int kernelSelector);

// Positions 0 .. n-1 ordered from the highest value to the lowest; equal
// values in no guaranteed order, not-a-number values last.
std::vector<std::size_t> sortIndexesDescending(const std::vector<double>& values);
