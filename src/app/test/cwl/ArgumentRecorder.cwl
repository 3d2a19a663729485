cwlVersion: v1.0
class: CommandLineTool
label: Records its arguments
doc: >-
  The stand-in tool program of the command-line dispatch tests: writes each
  argument it received, each followed by a NUL byte, to the file named by
  TEVRA_RECORD_FILE.
baseCommand: ArgumentRecorder
requirements:
  EnvVarRequirement:
    envDef:
      # Named after the input, so that the runs of a scatter leave files of
      # their own names in one output folder.
      TEVRA_RECORD_FILE: $(inputs.image.basename).received
inputs:
  image:
    type: File
    label: any file
    inputBinding:
      position: 1
      prefix: -i
    doc: The file passed to the tool.
outputs:
  received:
    type: File
    outputBinding:
      glob: $(inputs.image.basename).received
    doc: The arguments the tool received.
hints:
  SoftwareRequirement:
    packages:
      ArgumentRecorder:
        version:
          - 1.8.2.Alpha.2
