#!/usr/bin/perl
# Dumps a DBF table through DBD::XBase's XBase module, one line per record:
# deleted|field|field|... with memos as length:md5.
use strict;
use warnings;
use XBase;
use Digest::MD5 qw(md5_hex);

my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @names = $t->field_names;
my @types = $t->field_types;
for my $i (0 .. $t->last_record) {
  my ($deleted, @values) = $t->get_record($i);
  my @out = ($deleted ? 'D' : '-');
  for my $k (0 .. $#values) {
    my $v = $values[$k];
    my $type = $types[$k];
    if ($type eq 'M' || $type eq 'B') {
      $v = '' unless defined $v;
      push @out, length($v) . ':' . md5_hex($v);
    } elsif ($type eq 'N') {
      push @out, defined $v ? sprintf('%.2f', $v) : '';
    } elsif ($type eq 'L') {
      push @out, defined $v ? ($v ? 'T' : 'F') : '';
    } else {
      $v = '' unless defined $v;
      $v =~ s/\s+$//;
      push @out, $v;
    }
  }
  print join('|', @out), "\n";
}
