#pragma once

#include "ImageWriting.h"

#include "FileSystem.h"
#include "Paths.h"

#include <itkCastImageFilter.h>
#include <itkImageFileWriter.h>

#include <iostream>

#include <unistd.h>

template <class TImage>
bool WriteImageFile(const itk::SmartPointer<TImage>& image, const std::string& fileName)
{
  const std::string failure = "Error occurred while trying to write the image '" + fileName + "': ";
  if (image.IsNull())
  {
    std::cerr << failure << "there is no image to write.\n";
    return false;
  }
  try
  {
    const std::string folder = orvel::getFilenamePath(fileName, false);
    if (!folder.empty() && !orvel::isDir(folder))
    {
      // Only the last level; a missing parent makes the write below fail.
      orvel::createDir(folder);
    }

    // The writer gets the image as the output of a pipeline of its own, so a
    // write never updates the pipeline that produced the image.
    auto cast = itk::CastImageFilter<TImage, TImage>::New();
    cast->SetInput(image);
    cast->Update();

    // Some of ITK's writers (NIfTI among them) only print a message when they
    // cannot open the output and return as if they had written, so the folder
    // and the file are checked here.
    const std::string target = folder.empty() ? std::string(".") : folder;
    if (!orvel::isDir(target) || ::access(target.c_str(), W_OK | X_OK) != 0 ||
        (orvel::exists(fileName) && ::access(fileName.c_str(), W_OK) != 0))
    {
      std::cerr << failure << "the file cannot be created or replaced in '" << target << "'.\n";
      return false;
    }

    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetInput(cast->GetOutput());
    writer->SetFileName(fileName);
    writer->Write();
    if (!orvel::isFile(fileName))
    {
      std::cerr << failure << "no file was written.\n";
      return false;
    }
  }
  catch (const std::exception& error)
  {
    std::cerr << failure << error.what() << "\n";
    return false;
  }
  return true;
}
