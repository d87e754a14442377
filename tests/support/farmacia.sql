-- A small pharmacy management database for the tests.
CREATE TABLE filial (filial_id int NOT NULL PRIMARY KEY, nome varchar(60), apagado char(1));
INSERT INTO filial VALUES
  (1234, 'Filial Quatro Digitos', 'N'),
  (1, 'Loja Centro', 'N'),
  (2, 'Filial Norte', NULL),
  (3, 'Filial Fechada', 'S'),
  (12, 'Farmacia Sul', 'N'),
  (123, 'Filial 123', 'N');
UPDATE filial SET nome = CONCAT('Farm', X'E1', 'cia Sul') WHERE filial_id = 12;
CREATE TABLE usuario (usuario_id int NOT NULL PRIMARY KEY, nome varchar(40), senha varchar(40), apagado char(1));
INSERT INTO usuario VALUES
  (12, 'Operador', 'segredo', 'N'),
  (13, 'Apagado', 'segredo', 'S'),
  (14, 'Sem flag', 'segredo', NULL),
  (15, 'Aspas', 'a"b''c; --', 'N'),
  (16, 'Interrogacao', 'segredo?', 'N'),
  (17, 'Euro', '', 'N');
UPDATE usuario SET senha = CONCAT(X'80', 'uro') WHERE usuario_id = 17;
INSERT INTO usuario VALUES (18, 'Acento', CONCAT('Caf', X'E9'), 'N');
CREATE TABLE produto (produto_id int NOT NULL PRIMARY KEY, barras varchar(20), descricao varchar(60));
INSERT INTO produto VALUES
  (1, '7891234567895', 'Dipirona 500mg'),
  (2, '7890000000012', 'Soro fisiologico'),
  (3, '78912345678901', 'Codigo de 14'),
  (4, 'AB 12345678X9', 'Codigo com letras'),
  (5, '', 'Codigo acentuado'),
  (6, '7890000000067', 'Vendido em duas filiais'),
  (7, '7890000000074', 'Dois fornecedores, precos diferentes'),
  (8, '7890000000081', 'Dois fornecedores no mesmo menor preco'),
  (9, '7890000000081', 'Mesmo codigo de barras que o 8'),
  (10, '7890000000104', 'Entradas sem preco');
UPDATE produto SET barras = CONCAT('789', X'C9', '000000001') WHERE produto_id = 5;
CREATE TABLE fornece (fornece_id int NOT NULL PRIMARY KEY, nome varchar(60), cgc varchar(20));
INSERT INTO fornece VALUES
  (10, 'Distribuidora A', '12.345.678/0001-90'),
  (20, 'Distribuidora B', '98.765.432/0001-10'),
  (30, 'Distribuidora C', '11.111.111/0001-11'),
  (5, 'Distribuidora Antiga', '55.555.555/0001-55'),
  (40, 'Distribuidora D', '44.444.444/0001-44'),
  (50, 'Distribuidora E', '33.333.333/0001-33');
CREATE TABLE movment (
  numlanc int NOT NULL AUTO_INCREMENT PRIMARY KEY,
  produto_id int, data_hora datetime, quanti_uni decimal(10,3), preco_unit decimal(10,2),
  preco_cad decimal(10,2), oper int, apagado char(1), cancelado char(1), filial_id int,
  fornece_id int, valor_tot decimal(10,2));
INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, preco_cad, oper, apagado, cancelado, filial_id, fornece_id, valor_tot) VALUES
  -- product 1, branch 1: two sales in January (bounds included), one in February
  (1, '2013-01-01 00:00:00', 2.000, 3.50, 4.00, 2, 'N', 'N', 1, 0, 7.00),
  (1, '2013-01-15 10:30:00', 1.000, 12.75, 4.00, 3, 'N', 'N', 1, 0, 12.75),
  (1, '2013-02-28 23:59:59', 1.000, 3.00, 4.00, 2, 'N', 'N', 1, 0, 3.00),
  -- just outside the period
  (1, '2012-12-31 23:59:59', 5.000, 1.00, 4.00, 2, 'N', 'N', 1, 0, 5.00),
  (1, '2013-03-01 00:00:00', 5.000, 1.00, 4.00, 2, 'N', 'N', 1, 0, 5.00),
  -- operations 1 and 4 are not sales
  (1, '2013-01-10 08:00:00', 10.000, 3.50, 4.00, 1, 'N', 'N', 1, 10, 35.00),
  (1, '2013-01-11 08:00:00', 9.000, 0.50, 4.00, 4, 'N', 'N', 1, 0, 4.50),
  -- flagged or NULL-flagged sales are left out
  (1, '2013-01-20 08:00:00', 7.000, 0.10, 4.00, 2, 'S', 'N', 1, 0, 0.70),
  (1, '2013-01-20 08:00:00', 7.000, 0.10, 4.00, 2, 'N', 'S', 1, 0, 0.70),
  (1, '2013-01-20 08:00:00', 7.000, 0.10, 4.00, 2, NULL, 'N', 1, 0, 0.70),
  (1, '2013-01-20 08:00:00', 7.000, 0.10, 4.00, 2, 'N', NULL, 1, 0, 0.70),
  -- the lowest supplier price of any date, operation, branch and flag: 2.10
  (1, '2010-06-01 08:00:00', 1.000, 2.10, 4.00, 4, 'S', 'S', 2, 10, 2.10),
  -- product 2: a return (negative quantity), entry price 3.50 from supplier 20
  (2, '2013-01-05 09:00:00', -1.500, 3.00, 3.00, 2, 'N', 'N', 1, 0, -4.50),
  (2, '2013-02-02 09:00:00', 4.000, 3.50, 3.00, 1, 'N', 'N', 123, 20, 12.50),
  -- product 3: 14-character bar code, never bought from a supplier
  (3, '2013-01-07 09:00:00', 1.000, 9.99, 9.99, 2, 'N', 'N', 1, 0, 9.99),
  (3, '2013-01-07 09:00:00', 1.000, 8.00, 9.99, 1, 'N', 'N', 1, 99, 8.00),
  -- product 4: letters and blanks in the bar code; entry price 0 from supplier 30
  (4, '2013-01-08 09:00:00', 2.000, 1.25, 1.25, 2, 'N', 'N', 1, 0, 2.50),
  (4, '2011-01-08 09:00:00', 2.000, 0.00, 1.25, 1, 'N', 'N', 1, 30, 0.00),
  -- product 5: a byte above 127 in the bar code
  (5, '2013-01-09 09:00:00', 1.000, 0.05, 0.05, 3, 'N', 'N', 1, 0, 0.05),
  -- product 6: sold in branch 123 and in branch 1234
  (6, '2013-01-12 09:00:00', 3.000, 2.00, 2.00, 2, 'N', 'N', 123, 0, 6.00),
  (6, '2013-01-12 09:00:00', 4.000, 5.00, 5.00, 2, 'N', 'N', 1234, 0, 20.00),
  -- supplier 30 in December 2012, for the order of the purchases summary
  (4, '2012-12-10 09:00:00', 1.000, 1.00, 1.25, 1, 'N', 'N', 2, 30, 100.00),
  -- March to May 2014. Product 7: the dearer supplier (50, the smaller number)
  -- entered first; the lowest price 5.00 is supplier 40's.
  (7, '2014-03-03 09:00:00', 10.000, 6.00, 7.00, 1, 'N', 'N', 1, 50, 60.00),
  (7, '2014-03-04 09:00:00', 10.000, 5.00, 7.00, 1, 'N', 'N', 1, 40, 50.00),
  (7, '2014-03-20 10:00:00', 1.000, 7.50, 7.00, 2, 'N', 'N', 1, 0, 7.50),
  (7, '2014-03-21 10:00:00', 2.000, 7.00, 6.50, 3, 'N', 'N', 1, 0, 14.00),
  -- product 8: suppliers 40 and 50 share the lowest price 2.00
  (8, '2014-04-02 09:00:00', 5.000, 2.00, 3.00, 1, 'N', 'N', 2, 40, 10.00),
  (8, '2014-04-03 09:00:00', 5.000, 2.00, 3.00, 1, 'N', 'N', 1, 50, 10.00),
  (8, '2014-03-25 10:00:00', 1.000, 3.00, 3.00, 2, 'N', 'N', 1, 0, 3.00),
  (8, '2014-04-25 10:00:00', 1.000, 3.20, 3.10, 2, 'N', 'N', 1, 0, 3.20),
  (9, '2014-03-24 10:00:00', 1.000, 4.00, 4.00, 2, 'N', 'N', 1, 0, 4.00),
  -- product 10: supplier entries without a price (January, before the purchases period)
  (10, '2014-03-26 10:00:00', 1.000, 5.00, 5.00, 2, 'N', 'N', 1, 0, 5.00),
  (10, '2014-01-10 09:00:00', 1.000, NULL, 5.00, 1, 'N', 'N', 1, 40, 10.00),
  (10, '2014-01-11 09:00:00', 1.000, NULL, 5.00, 1, 'N', 'N', 1, 50, 10.00),
  -- supplier 5: entered first in May, then in April, its earliest month
  (8, '2014-05-10 09:00:00', 1.000, 2.50, 3.00, 1, 'N', 'N', 1, 5, 2.50),
  (8, '2014-04-28 09:00:00', 1.000, 2.60, 3.00, 1, 'N', 'N', 1, 5, 2.60),
  -- flagged entries: left out of the purchases (also the month), counted in e
  (7, '2014-02-27 08:00:00', 1.000, 9.00, 7.00, 1, 'S', 'N', 1, 50, 900.00),
  (7, '2014-02-27 08:00:00', 1.000, 9.00, 7.00, 1, 'N', 'S', 1, 50, 900.00),
  (7, '2014-02-27 08:00:00', 1.000, 9.00, 7.00, 1, NULL, 'N', 1, 40, 900.00),
  (7, '2014-02-27 08:00:00', 1.000, 9.00, 7.00, 1, 'N', NULL, 1, 40, 900.00);
-- permanent tables that share the names of the export's temporary tables
CREATE TABLE v (x int);
INSERT INTO v VALUES (1), (2);
CREATE TABLE e (x int);
INSERT INTO e VALUES (3);
CREATE TABLE ef (x int);
INSERT INTO ef VALUES (4);
CREATE TABLE em (x int);
INSERT INTO em VALUES (5);
CREATE TABLE c (x int);
INSERT INTO c VALUES (1), (2), (3), (4), (5), (6), (7);
CREATE TABLE w (x int);
INSERT INTO w VALUES (1), (2), (3), (4), (5), (6)
