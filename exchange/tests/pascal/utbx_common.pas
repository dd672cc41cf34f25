{ The shared declarations of the generated units. }
unit uTBX_Common;

{$mode delphi}

interface

const
  TRVNTX = 1;
  TRVFOX = 2;
  TRVQTX = 3;
  IDX_NONE = 0;
  IDX_UNIQUE = 1;

type
  TIndexTagRec = record
    TagNo: integer;
    TagName: string;
    KeyExpr: string;
    ForExpr: string;
    Unique: boolean;
    CaseSens: boolean;
    Desc: boolean;
    RYO: boolean;
    Compound: boolean;
  end;

var
  IndexTagList: array of TIndexTagRec;

implementation

end.
