cwlVersion: v1.0
class: Workflow
label: Records the arguments of one run per file
requirements:
  ScatterFeatureRequirement: {}
inputs:
  images: File[]
outputs:
  received:
    type: File[]
    outputSource: record/received
steps:
  record:
    run: ArgumentRecorder.cwl
    scatter: image
    in:
      image: images
    out: [received]
