{ The table dataset as the generated units use it: only the declarations,
  so that the compiler can check a generated unit. }
unit ZorDSet;

{$mode delphi}

interface

type
  TField = class
  private
    FText: string;
  public
    AsString: string;
    AsDateTime: TDateTime;
    AsInteger: integer;
    AsFloat: double;
    AsBoolean: boolean;
  end;

  TZorvanTable = class
  public
    Modified: boolean;
    constructor Create(AOwner: TObject);
    function CreateNew(const FileName: string; TableType: integer; FieldCount: integer): boolean;
    procedure CreateField(const Name, FieldType: string; Width, Decimals: integer);
    function CreateExec: boolean;
    function IndexTag(const FileName, TagName, KeyExpr: string; Options: integer; Descending: boolean;
      const ForExpr: string): integer;
    function Flock: boolean;
    procedure UnLock(RecNo: integer);
    procedure Edit;
    procedure Post;
    procedure Commit;
    procedure Cancel;
    function FieldByName(const Name: string): TField;
    function GetString(const Name: string): string;
    function GetDate(const Name: string): TDateTime;
    function GetLogical(const Name: string): boolean;
    function GetInteger(const Name: string): integer;
    function GetDouble(const Name: string): double;
  end;

implementation

constructor TZorvanTable.Create(AOwner: TObject); begin inherited Create; end;
function TZorvanTable.CreateNew(const FileName: string; TableType: integer; FieldCount: integer): boolean; begin Result := true; end;
procedure TZorvanTable.CreateField(const Name, FieldType: string; Width, Decimals: integer); begin end;
function TZorvanTable.CreateExec: boolean; begin Result := true; end;
function TZorvanTable.IndexTag(const FileName, TagName, KeyExpr: string; Options: integer; Descending: boolean;
  const ForExpr: string): integer; begin Result := 0; end;
function TZorvanTable.Flock: boolean; begin Result := true; end;
procedure TZorvanTable.UnLock(RecNo: integer); begin end;
procedure TZorvanTable.Edit; begin end;
procedure TZorvanTable.Post; begin end;
procedure TZorvanTable.Commit; begin end;
procedure TZorvanTable.Cancel; begin end;
function TZorvanTable.FieldByName(const Name: string): TField; begin Result := nil; end;
function TZorvanTable.GetString(const Name: string): string; begin Result := ''; end;
function TZorvanTable.GetDate(const Name: string): TDateTime; begin Result := 0; end;
function TZorvanTable.GetLogical(const Name: string): boolean; begin Result := false; end;
function TZorvanTable.GetInteger(const Name: string): integer; begin Result := 0; end;
function TZorvanTable.GetDouble(const Name: string): double; begin Result := 0; end;

end.
