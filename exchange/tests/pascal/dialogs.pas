{ ShowMessage, as the generated units call it. }
unit Dialogs;

{$mode delphi}

interface

procedure ShowMessage(const Text: string);

implementation

procedure ShowMessage(const Text: string);
begin
  WriteLn(Text);
end;

end.
